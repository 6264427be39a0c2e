#include "text/quoted_text.h"

namespace vexlin {

std::string quotedText(std::string_view text) {
    std::string shown = "\"";
    for (const char byte : text) {
        const auto code = static_cast<unsigned char>(byte);
        if (byte == '"' || byte == '\\') {
            shown += '\\';
            shown += byte;
        } else if (byte == '\n') {
            shown += "\\n";
        } else if (byte == '\r') {
            shown += "\\r";
        } else if (byte == '\t') {
            shown += "\\t";
        } else if (code >= 0x20 && code < 0x7F) {
            shown += byte;
        } else {
            constexpr char digits[] = "0123456789ABCDEF";
            shown += "\\x";
            shown += digits[code >> 4];
            shown += digits[code & 0x0F];
        }
    }
    shown += '"';
    return shown;
}

} // namespace vexlin
