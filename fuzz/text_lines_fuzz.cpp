// Fuzzes TextLineReader: the whole input is one text, read line by line with the limits the
// program uses (46 for FILE_ID.DIZ lines, 255 for listing lines), and compared with a plain
// reading of the text-line rules. The same input, taken as a record field, goes through
// listingFieldText.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "text/text_lines.h"

namespace vexlin {

namespace {

/// The lines of text by the rules, each cut at limit: the text stops at its first 0x1A, a line
/// ends at CR or at LF, and an LF right behind a CR belongs to that CR.
std::vector<std::string> plainLines(std::string_view text, std::size_t limit) {
    text = text.substr(0, text.find('\x1A'));
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lineEnd = text.find_first_of("\r\n", start);
        const std::size_t end = lineEnd == std::string_view::npos ? text.size() : lineEnd;
        lines.emplace_back(text.substr(start, std::min(end - start, limit)));
        start = end;
        if (start < text.size()) {
            ++start;
            if (text[start - 1] == '\r' && start < text.size() && text[start] == '\n') {
                ++start;
            }
        }
    }
    return lines;
}

/// Reads every line of text with one limit and checks each and all of them.
void readAll(std::string_view text, std::size_t limit) {
    TextLineReader reader(text);
    std::vector<std::string> lines;
    // Each line but the last takes at least its line end, so there are never more lines than
    // bytes; more calls than that means the reader is stuck.
    while (!reader.atEnd()) {
        fuzzCheck(lines.size() < text.size(), "TextLineReader does not come to its end");
        std::string line = reader.readLine(limit);
        fuzzCheck(line.size() <= limit, "line longer than its limit");
        fuzzCheck(line.find('\r') == std::string::npos, "line holds a CR");
        fuzzCheck(line.find('\n') == std::string::npos, "line holds an LF");
        fuzzCheck(line.find('\x1A') == std::string::npos, "line holds 0x1A");
        lines.push_back(std::move(line));
    }
    fuzzCheck(reader.readLine(limit).empty(), "a line read at the end is not empty");
    fuzzCheck(reader.atEnd(), "the reader left its end");
    fuzzCheck(lines == plainLines(text, limit), "lines differ from the text-line rules");
}

/// A field keeps its length and every byte but CR, LF and 0x1A, which become blanks.
void checkFieldText(std::string_view field) {
    const std::string text = listingFieldText(field);
    fuzzCheck(text.size() == field.size(), "listingFieldText changes the length");
    for (std::size_t i = 0; i < field.size(); ++i) {
        const bool endsText = field[i] == '\r' || field[i] == '\n' || field[i] == '\x1A';
        fuzzCheck(text[i] == (endsText ? ' ' : field[i]), "listingFieldText changes a byte");
    }
}

} // namespace

} // namespace vexlin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vexlin::readAll(text, 46);
    vexlin::readAll(text, 255);
    vexlin::checkFieldText(text);
    // Mixed limits on one reader, as a FILE_ID.DIZ reader might be asked.
    vexlin::TextLineReader reader(text);
    std::size_t calls = 0;
    for (std::size_t limit = 0; !reader.atEnd(); limit = (limit + 7) % 300) {
        vexlin::fuzzCheck(++calls <= size, "TextLineReader does not come to its end");
        vexlin::fuzzCheck(reader.readLine(limit).size() <= limit, "line longer than its limit");
    }
    return 0;
}
