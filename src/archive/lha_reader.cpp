#include "archive/lha_reader.h"

#include <algorithm>
#include <optional>

#include "archive/libarchive_reader.h"
#include "text/ascii_case.h"

namespace vexlin {

namespace {

/// The blocks in which libarchive is handed an LHA archive: one header and a little data each,
/// as the data of other members is skipped.
constexpr std::size_t lhaBlockBytes = 4 * 1024;

} // namespace

DizRead readLhaDiz(ByteSource& archive, std::size_t limitBytes) {
    return readDizWithLibarchive(archive, LibarchivePart{0, archive.sizeBytes(), lhaBlockBytes, {}},
                                 LibarchiveFormat::Lha, std::nullopt, limitBytes);
}

std::vector<std::string> lhasaCommand(const ToolArguments& arguments) {
    // lhasa lower-cases the names of DOS archives before it matches them.
    std::vector<std::string> command{"lhasa", "efq", arguments.archive, arguments.member};
    std::string lowered = arguments.member;
    std::ranges::transform(lowered, lowered.begin(), asciiLower);
    if (lowered != arguments.member) {
        command.push_back(lowered);
    }
    return command;
}

} // namespace vexlin
