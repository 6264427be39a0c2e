#ifndef VEXLIN_TESTS_SUPPORT_RUN_CHECKS_H
#define VEXLIN_TESTS_SUPPORT_RUN_CHECKS_H

#include <map>
#include <string>
#include <string_view>

namespace vexlin {

/// A run's screen output with the program's own terminal control sequences (ESC "[", digits,
/// ";" or "?", and a letter) taken out; any other ESC byte stays.
std::string withoutControlSequences(const std::string& output);

/// True when output holds a report of AddressSanitizer, LeakSanitizer or
/// UndefinedBehaviorSanitizer.
bool hasSanitizerReport(std::string_view output);

/// Everything below dir, recursively, by path relative to dir: a regular file's bytes, "<dir>"
/// for a directory, "<link> " and the target for a symbolic link (never followed), "<other>"
/// for anything else. Compare two snapshots to see what a run wrote or removed.
std::map<std::string, std::string> snapshotTree(const std::string& dir);

} // namespace vexlin

#endif
