#ifndef VEXLIN_TESTS_VIEW_VIEW_FIXTURE_H
#define VEXLIN_TESTS_VIEW_VIEW_FIXTURE_H

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "view/listing_scanner.h"

namespace vexlin {

/// Hands out a text's bytes, as many as asked at a time; fails once failAt bytes are read.
class TextSource : public ByteSource {
public:
    explicit TextSource(std::string_view bytes, std::size_t failAfter = std::string_view::npos)
        : text(bytes), failAt(failAfter) {}
    std::optional<std::size_t> read(char* buffer, std::size_t size) override {
        if (offset >= failAt) {
            return std::nullopt;
        }
        const std::size_t count = std::min({size, text.size() - offset, failAt - offset});
        std::copy_n(text.data() + offset, count, buffer);
        offset += count;
        return count;
    }

private:
    std::string_view text;
    std::size_t failAt = 0;
    std::size_t offset = 0;
};

/// Keeps everything written to it.
class TextSink : public ByteSink {
public:
    void write(std::string_view bytes) override { written.append(bytes); }
    std::string written;
};

/// What a Renderer, made on a sink with extra as further arguments, writes for listing read in
/// blocks of blockSize bytes.
template <typename Renderer, typename... Extra>
std::string renderedInBlocks(std::string_view listing, std::size_t blockSize,
                             const Extra&... extra) {
    TextSource source(listing);
    TextSink sink;
    Renderer renderer(sink, extra...);
    EXPECT_TRUE(renderListing(source, renderer, blockSize));
    return sink.written;
}

/// text written count times.
inline std::string repeated(std::string_view text, std::size_t count) {
    std::string result;
    for (std::size_t n = 0; n < count; ++n) {
        result += text;
    }
    return result;
}

/// Part of a listing as vexlin writes it for the demo's area 1: the internal header with its
/// rule, an entry with a stored description, and one whose FILE_ID.DIZ draws a box.
inline const std::string demoListing =
    "                            \r\n"
    "|11Area: Utilities and archivers #1\r\n"
    "\r\n"
    "|14  FILENAME     FPs     DATE                        DESCRIPTION\r\n"
    "|09" +
    std::string(78, '\xC4') + "\r\n" +
    "|15PKZ204G .EXE      |120  |1002/01/93  |07PKZIP 2.04g self-extracting compression kit\r\n"
    "                               |07Compress, extract and test ZIP archives.\r\n"
    "                                 |08U\\L by Sysop on 02/01/93\r\n"
    "|15DISKUTIL.ZIP   |121234  |1011/30/97  |07\xC9" +
    std::string(22, '\xCD') + "\xBB\r\n" +
    "                               |07\xBA DISKUTIL v3.1 (1997) \xBA\r\n"
    "                               |07\xC8" +
    std::string(22, '\xCD') + "\xBC\r\n" +
    "                               |07   \r\n"
    "                               |07\xFE Works on 360K to 2.88M drives\r\n"
    "                                 |08U\\L by Lisa Carter on 11/30/97\r\n";

} // namespace vexlin

#endif
