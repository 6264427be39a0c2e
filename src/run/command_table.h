#ifndef VEXLIN_RUN_COMMAND_TABLE_H
#define VEXLIN_RUN_COMMAND_TABLE_H

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "run/run_context.h"

namespace vexlin {

/// One command of vexlin's command line: its keyword and the number of words it comes with
/// (the keyword counted), the two texts of its line on the usage screen, and what runs it. The
/// dispatch and the usage screen both read the one table of these.
struct CommandRow {
    std::string_view keyword;
    std::size_t argumentCount = 0;
    /// The command's form and what it does, as the usage screen shows them; an empty form for a
    /// command the usage screen does not show.
    std::string_view usageForm;
    std::string_view usagePurpose;
    void (*run)(RunContext&) = nullptr;
    /// True for a command that writes its own closing line (setup).
    bool writesOwnClosingLine = false;
};

/// The row of commands whose keyword and argument count are keyword and argumentCount; null
/// when there is none.
inline const CommandRow* findCommand(std::span<const CommandRow> commands,
                                     std::size_t argumentCount, std::string_view keyword) {
    for (const CommandRow& row : commands) {
        if (row.argumentCount == argumentCount && row.keyword == keyword) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace vexlin

#endif
