#ifndef VEXLIN_UPDATE_LISTING_REORDER_H
#define VEXLIN_UPDATE_LISTING_REORDER_H

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/run_context.h"

namespace vexlin {

/// The longest listing line the reorder copies; a longer one is cut.
inline constexpr std::size_t listingLineLimit = 255;

/// The lines of a listing's text by the text-line rules (a line ends at CR, an LF right behind
/// the CR goes with it, an LF alone is an ordinary character, 0x1A ends the text), each cut at
/// listingLineLimit characters. A text that ends with CR LF has no empty line behind it.
std::vector<std::string> listingLines(std::string_view text);

/// The entries of a listing put in the order of the .DIR file's stored names, each line ended
/// with CR LF. The old header is everything above the first line that begins with "|" and has
/// one of dirNames at characters 4 to 15; without such a line nothing is copied. Below it, for
/// each name in turn, the first line whose characters 4 to 15 equal the name is copied with the
/// lines behind it up to the next line that begins with "|"; a name without such a line gets
/// nothing. Lines of names not in dirNames, and later lines of a name, are dropped.
std::string reorderedEntries(std::span<const std::string> lines,
                             std::span<const std::string> dirNames);

/// Rewrites the listing of the running update: the new listing is written under
/// listingStagingPath with the header of the current configuration (writeListingHeader) and
/// the entries of the old listing followed by appendedEntries, in the order of the area's .DIR
/// file (opened again), and then put in place of the old one. Shows the sort action on row 4.
/// The old listing is never removed before the new one is complete: when the staging file
/// cannot be made, appendedEntries are appended to the old listing unsorted and the run ends
/// with kind 89 (kind 94 when the .DIR file cannot be opened again); a failed write or rename
/// ends it with kind 80, the old listing unchanged. Leaves context.listing and context.dirFile
/// closed.
void reorderListing(RunContext& context, std::string_view appendedEntries);

} // namespace vexlin

#endif
