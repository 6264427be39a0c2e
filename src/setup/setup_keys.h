#ifndef VEXLIN_SETUP_SETUP_KEYS_H
#define VEXLIN_SETUP_SETUP_KEYS_H

#include <string>

#include "settings/config_block.h"

namespace vexlin {

/// Why block is not one that setup stores, in a few words ("the output name is empty"); empty
/// when it is: an output name of 1 to 79 characters, an uploader byte and a header byte of 0 or
/// 1, a header file name of at most 79 characters that is empty with the internal header, the
/// eight colour codes two digits from 01 to 15, and both names made only of characters that
/// setup takes from typed keys (no control bytes, no small letters a-z).
std::string settingsProblem(const ConfigBlock& block);

/// The key lines (UTF-8, one item a line) that make setup, read from a pipe, store block (for
/// which settingsProblem is empty): A and the output name, B and Y or N, C and D or E and the
/// header file name, 1 to 8 and each colour code, then Q. Setup starts from its defaults, so
/// every value is set. The bytes behind a name's end, which setup leaves from an earlier value,
/// are typed first as a whole name when they differ from what the defaults leave, so that the
/// block stored is the same byte for byte.
std::string setupKeysOf(const ConfigBlock& block);

/// The settings of block as the setup menu names them, one line an item (UTF-8).
std::string settingsTable(const ConfigBlock& block);

} // namespace vexlin

#endif
