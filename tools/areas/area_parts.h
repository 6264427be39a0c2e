#ifndef VEXLIN_TOOLS_AREAS_AREA_PARTS_H
#define VEXLIN_TOOLS_AREAS_AREA_PARTS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bbs/records.h"
#include "platform/supervisor.h"
#include "run_report.h"

namespace vexlin {

/// One area as what is published shows it: its listing as "/A" writes it now, cut into its
/// header and its entries, and the records those entries are of.
struct AreaPart {
    std::int64_t number = 0;
    FileAreaRecord record{};
    /// Why the area is left out: its .DIR file cannot be opened. Empty for an area that is in.
    std::string leftOut;
    /// The records that get an entry, in .DIR order; entry i is of listed[i].
    std::vector<FileEntryRecord> listed;
    /// The listing's bytes.
    std::string listing;
    std::size_t headerSize = 0;
    /// Where each entry lies in listing: its start and its size.
    std::vector<std::pair<std::size_t, std::size_t>> entrySpans;

    bool in() const { return leftOut.empty(); }
    std::string_view header() const { return std::string_view(listing).substr(0, headerSize); }
    std::string_view entry(std::size_t i) const {
        return std::string_view(listing).substr(entrySpans[i].first, entrySpans[i].second);
    }
};

/// Gets the parts of the areas: the listing of an area whose listing is known to be in step is
/// read as it stands, any other is composed by "vexlin /SYNC N TO FILE" into a file of the
/// scratch folder, read and removed; the listing itself is never written. The .DIR file is read
/// before and after, and its entries must be its records' by their names: a .DIR file that
/// changes meanwhile has its area composed again.
class AreaParts {
public:
    /// scratchFolder is a folder of this process's own (makeScratchFolder).
    AreaParts(AreasSetup& areasSetup, Supervisor& runner, std::string scratchFolder)
        : setup(areasSetup), supervisor(runner), scratch(std::move(scratchFolder)) {}

    /// The part of area number as it is now: with listingInStep its listing is taken as it
    /// stands when it exists. Empty and failure set when vexlin failed or a stop signal came.
    std::optional<AreaPart> take(std::int64_t number, bool listingInStep);

    /// Why the last take failed.
    const std::string& failure() const { return lastFailure; }

private:
    AreasSetup& setup;
    Supervisor& supervisor;
    std::string scratch;
    std::string lastFailure;
};

/// The name of a stored name as a person writes it: the blanks in front of the extension's
/// "." and around the extension dropped ("PKZ204G .EXE" is "PKZ204G.EXE", "README  .   " is
/// "README").
std::string plainFileName(std::string_view storedName);

} // namespace vexlin

#endif
