#ifndef VEXLIN_UPDATE_STORED_NAME_H
#define VEXLIN_UPDATE_STORED_NAME_H

#include <string>
#include <string_view>

namespace vexlin {

/// The padded form in which the BBS stores a file name, made from a typed name: of its first 12
/// characters the last 3 are the extension; the first 8, blank-padded, are the base, with its
/// last "." and everything behind it blanked; both upper-cased (a-z only), joined by ".".
std::string storedNameOf(std::string_view typedName);

} // namespace vexlin

#endif
