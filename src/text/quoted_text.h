#ifndef VEXLIN_TEXT_QUOTED_TEXT_H
#define VEXLIN_TEXT_QUOTED_TEXT_H

#include <string>
#include <string_view>

namespace vexlin {

/// text in double quotes for a message, with '"', '\' and every byte outside printable ASCII
/// spelled as in C ("\n", "\r", "\t", "\x1B"), so that no byte of it acts on a terminal.
std::string quotedText(std::string_view text);

} // namespace vexlin

#endif
