#include "archive/archive_formats.h"

#include <algorithm>
#include <array>

#include "archive/arj_reader.h"
#include "archive/lha_reader.h"
#include "archive/zip_reader.h"

namespace vexlin {

namespace {

constexpr std::array<std::string_view, 1> zipExtensions{"ZIP"};
constexpr std::array<std::string_view, 1> arjExtensions{"ARJ"};
constexpr std::array<std::string_view, 2> lhaExtensions{"LHA", "LZH"};

/// Every archive format, one row each in the order of ArchiveKind; a format is added by its kind,
/// a row here and a reader of its own.
constexpr std::array<ArchiveFormat, 3> formats{{
    {ArchiveKind::Zip, zipExtensions, readZipDiz, unzipCommand, unzipLimits},
    {ArchiveKind::Arj, arjExtensions, readArjDiz, arjCommand, toolLimits},
    {ArchiveKind::Lha, lhaExtensions, readLhaDiz, lhasaCommand, toolLimits},
}};

static_assert(
    [] {
        for (std::size_t row = 0; row < formats.size(); ++row) {
            if (static_cast<std::size_t>(formats[row].kind) != row) {
                return false;
            }
        }
        return true;
    }(),
    "the rows stand in the order of ArchiveKind");

} // namespace

std::span<const ArchiveFormat> archiveFormats() {
    return formats;
}

const ArchiveFormat& archiveFormat(ArchiveKind kind) {
    return formats[static_cast<std::size_t>(kind)];
}

std::optional<ArchiveKind> archiveKindOfExtension(std::string_view extension) {
    for (const ArchiveFormat& format : formats) {
        if (std::ranges::find(format.extensions, extension) != format.extensions.end()) {
            return format.kind;
        }
    }
    return std::nullopt;
}

} // namespace vexlin
