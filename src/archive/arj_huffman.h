#ifndef VEXLIN_ARCHIVE_ARJ_HUFFMAN_H
#define VEXLIN_ARCHIVE_ARJ_HUFFMAN_H

#include <cstddef>
#include <string>

#include "archive/arj_decode.h"

namespace vexlin {

/// Decodes the bit stream of ARJ methods 1 to 3 into output until it holds outputBytes bytes:
/// blocks of LZ77 codes, each led by its three static Huffman code tables (the tables' own code
/// lengths, the literals and match lengths, the match positions).
ArjDecodeStatus decodeArjHuffmanData(PackedBytes& packed, std::size_t outputBytes,
                                     std::string& output);

} // namespace vexlin

#endif
