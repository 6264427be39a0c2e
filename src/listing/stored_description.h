#ifndef VEXLIN_LISTING_STORED_DESCRIPTION_H
#define VEXLIN_LISTING_STORED_DESCRIPTION_H

#include <cstddef>
#include <string>
#include <string_view>

#include "bbs/records.h"
#include "listing/entry_line.h"
#include "run/run_context.h"

namespace vexlin {

/// True when extended line index (0..3) ends the description: it is empty, or its first two
/// stored bytes (whatever its length says) form one of the BBS's end-marker pairs.
bool endsExtendedDescription(const ExtendedDescRecord& extended, std::size_t index);

/// The description that the BBS stored for record: its one line (cut at 46 characters) and the
/// extended lines of extended up to the first that ends the description. A null extended gives
/// the first line alone.
std::string storedDescriptionText(const FileEntryRecord& record, const ExtendedDescRecord* extended,
                                  std::string_view descriptionColor);

/// Writes the stored description of record to output; reads the record's
/// EXTENDED.DAT record into context.extended when it has one.
void writeStoredDescription(RunContext& context, const FileEntryRecord& record, OutputFile& output);

} // namespace vexlin

#endif
