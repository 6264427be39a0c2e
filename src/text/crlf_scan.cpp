#include "text/crlf_scan.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace vexlin {

namespace {

/// Sixteen bytes as one value of GCC's and Clang's vector types: a comparison gives, per byte,
/// all ones where it holds and zero where not, and the compiler turns the operations into the
/// machine's vector instructions (SSE2 on x86-64, NEON on ARM) or into plain code elsewhere.
using Lanes = signed char __attribute__((vector_size(16)));

constexpr std::size_t laneBytes = sizeof(Lanes);
/// The bytes tested before the marks are looked at.
constexpr std::size_t blockBytes = 4 * laneBytes;

Lanes loadLanes(const char* bytes) {
    Lanes lanes{};
    std::memcpy(&lanes, bytes, sizeof lanes);
    return lanes;
}

Lanes everyLane(char byte) {
    return Lanes{} + static_cast<signed char>(byte);
}

/// The index of the first byte of word (eight bytes of a comparison, in memory order) that is
/// marked; word is not zero.
std::size_t firstMarkedByte(std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<std::size_t>(std::countr_zero(word)) / 8;
    } else {
        return static_cast<std::size_t>(std::countl_zero(word)) / 8;
    }
}

/// The marks of one block of blockBytes bytes at bytes, of which one more (bytes[blockBytes])
/// must be readable: the first byte that breaks the rules (a CR that no LF follows, an LF behind
/// something else than a CR, a 0x1A) and the first LF that lead follows, each as an index or
/// blockBytes for none. The byte at index i is tested with the one behind it, so the LF at index
/// 0 has been tested with the block in front.
struct BlockMarks {
    std::size_t firstIrregular = blockBytes;
    std::size_t firstLeadLineFeed = blockBytes;
};

class BlockScanner {
public:
    explicit BlockScanner(char lead)
        : carriageReturns(everyLane('\r')), lineFeeds(everyLane('\n')),
          endsOfText(everyLane('\x1A')), leads(everyLane(lead)) {}

    /// True when the block at bytes holds a mark; then marks says where.
    bool marked(const char* bytes, BlockMarks& marks) const {
        Lanes any{};
        for (std::size_t lane = 0; lane < 4; ++lane) {
            const Lanes here = loadLanes(bytes + lane * laneBytes);
            const Lanes behind = loadLanes(bytes + lane * laneBytes + 1);
            any |= irregular(here, behind) | leadLineFeeds(here, behind);
        }
        std::uint64_t words[2] = {};
        std::memcpy(words, &any, sizeof words);
        if ((words[0] | words[1]) == 0) {
            return false;
        }
        // Most blocks hold no mark; the few that do are tested again, lane by lane.
        marks = BlockMarks{};
        for (std::size_t lane = 0; lane < 4; ++lane) {
            const Lanes here = loadLanes(bytes + lane * laneBytes);
            const Lanes behind = loadLanes(bytes + lane * laneBytes + 1);
            const std::size_t base = lane * laneBytes;
            if (marks.firstIrregular == blockBytes) {
                marks.firstIrregular = firstMarked(irregular(here, behind), base);
            }
            if (marks.firstLeadLineFeed == blockBytes) {
                marks.firstLeadLineFeed = firstMarked(leadLineFeeds(here, behind), base);
            }
        }
        return true;
    }

private:
    /// Marks where here holds a CR that no LF follows, a byte other than a CR that an LF
    /// follows, or a 0x1A.
    Lanes irregular(const Lanes& here, const Lanes& behind) const {
        return ((here == carriageReturns) ^ (behind == lineFeeds)) | (here == endsOfText);
    }

    /// Marks where here holds an LF that lead follows.
    Lanes leadLineFeeds(const Lanes& here, const Lanes& behind) const {
        return (here == lineFeeds) & (behind == leads);
    }

    /// The index of the first marked byte of lanes plus base; blockBytes for none.
    static std::size_t firstMarked(const Lanes& lanes, std::size_t base) {
        std::uint64_t words[2] = {};
        std::memcpy(words, &lanes, sizeof words);
        for (std::size_t half = 0; half < 2; ++half) {
            if (words[half] != 0) {
                return base + half * 8 + firstMarkedByte(words[half]);
            }
        }
        return blockBytes;
    }

    Lanes carriageReturns;
    Lanes lineFeeds;
    Lanes endsOfText;
    Lanes leads;
};

} // namespace

CrLfScan scanCrLfLines(std::string_view text, std::size_t from, char lead) {
    const std::size_t size = text.size();
    if (from >= size) {
        return CrLfScan{size, true};
    }
    // An LF that begins the line ends it alone; every later LF is tested with the byte in front.
    if (text[from] == '\n') {
        return CrLfScan{size, false};
    }
    const BlockScanner scanner(lead);
    // The last block is tested in a copy padded with zeros, which are neither line ends nor lead:
    // a CR at the very end then counts as one without its LF, as it is.
    char padded[blockBytes + laneBytes] = {};
    for (std::size_t block = from; block < size; block += blockBytes) {
        const char* bytes = text.data() + block;
        if (size - block <= blockBytes) {
            std::memcpy(padded, bytes, size - block);
            bytes = padded;
        }
        BlockMarks marks;
        if (!scanner.marked(bytes, marks)) {
            continue;
        }
        // The line behind the LF begins at the index after it; a byte that breaks the rules in
        // front of that LF (or a CR in front of it that it follows, which is fine) decides.
        if (marks.firstLeadLineFeed < marks.firstIrregular) {
            return CrLfScan{block + marks.firstLeadLineFeed + 1, true};
        }
        return CrLfScan{size, false};
    }
    // No line behind begins with lead: the last line must have its CR LF.
    return CrLfScan{size, text.back() == '\n'};
}

} // namespace vexlin
