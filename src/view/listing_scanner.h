#ifndef VEXLIN_VIEW_LISTING_SCANNER_H
#define VEXLIN_VIEW_LISTING_SCANNER_H

#include <cstddef>
#include <optional>
#include <string_view>

namespace vexlin {

/// Turns the pieces of a listing, as the BBS shows them to a caller, into output: the terminal
/// renderer writes escape sequences, the text renderer plain text and the HTML renderer a page.
class ListingRenderer {
public:
    virtual ~ListingRenderer() = default;
    /// Before the first piece.
    virtual void begin() = 0;
    /// A "|NN" colour switch to PC text colour 1..15.
    virtual void color(int pcColor) = 0;
    /// Code page 437 bytes shown as they are: no colour switch and no line end among them, but
    /// any other byte, control bytes included. Never empty.
    virtual void text(std::string_view cp437) = 0;
    /// A line end, as the listing has it: "\r\n", or "\n" alone.
    virtual void lineEnd(std::string_view ending) = 0;
    /// After the last piece.
    virtual void end() = 0;
};

/// Splits a listing's bytes, handed over in blocks of any size, into the pieces of a renderer.
/// A colour switch or a CR LF that two blocks split is taken as if the blocks were one; at most
/// two bytes are carried from one block to the next.
class ListingScanner {
public:
    explicit ListingScanner(ListingRenderer& target) : renderer(target) {}
    /// Hands the pieces of block, the next bytes of the listing, to the renderer; the bytes at
    /// its end that may begin a colour switch or a CR LF wait for the next block.
    void feed(std::string_view block);
    /// Hands on the bytes still waiting, as text: the listing has ended.
    void finish();

private:
    /// What the bytes carried from the previous block have begun.
    enum class Pending { Nothing, Pipe, PipeAndTens, CarriageReturn };
    /// Hands the waiting bytes to the renderer as text and waits for nothing.
    void releasePending();

    ListingRenderer& renderer;
    Pending pending = Pending::Nothing;
    /// The first digit after the "|" while pending is PipeAndTens: '0' or '1'.
    char tens = '0';
};

/// Where a listing's bytes come from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    /// Reads up to size bytes into buffer: the count read, 0 at the end, empty on an error.
    virtual std::optional<std::size_t> read(char* buffer, std::size_t size) = 0;
};

/// Where a renderer's output goes.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    /// Takes the next bytes of the output.
    virtual void write(std::string_view bytes) = 0;
};

/// The size of the blocks the viewer reads.
inline constexpr std::size_t viewBlockSize = 64 * 1024;

/// Renders everything source holds, read in blocks of blockSize bytes, so the memory used is one
/// block whatever the listing's size. The renderer is begun and ended even when a read fails
/// (a terminal's colours are reset then too). False when a read failed.
bool renderListing(ByteSource& source, ListingRenderer& renderer,
                   std::size_t blockSize = viewBlockSize);

} // namespace vexlin

#endif
