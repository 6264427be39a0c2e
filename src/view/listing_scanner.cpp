#include "view/listing_scanner.h"

#include <algorithm>
#include <vector>

namespace vexlin {

namespace {

/// The colour 1..15 of the digits behind a "|", or 0 when they are no colour switch.
int colorOf(char tens, char ones) {
    if (tens < '0' || tens > '1' || ones < '0' || ones > '9') {
        return 0;
    }
    const int color = (tens - '0') * 10 + (ones - '0');
    return color >= 1 && color <= 15 ? color : 0;
}

bool isTensDigit(char c) {
    return c == '0' || c == '1';
}

} // namespace

void ListingScanner::releasePending() {
    switch (pending) {
    case Pending::Nothing:
        break;
    case Pending::Pipe:
        renderer.text("|");
        break;
    case Pending::PipeAndTens: {
        const char pipeAndTens[] = {'|', tens};
        renderer.text(std::string_view(pipeAndTens, 2));
        break;
    }
    case Pending::CarriageReturn:
        renderer.text("\r");
        break;
    }
    pending = Pending::Nothing;
}

void ListingScanner::feed(std::string_view block) {
    std::size_t position = 0;
    // The bytes the previous block ended with are settled by the first bytes of this one; a "|"
    // or a CR that turns out to begin nothing is text, and the byte behind it is read afresh.
    while (pending != Pending::Nothing && position < block.size()) {
        const char next = block[position];
        if (pending == Pending::Pipe && isTensDigit(next)) {
            tens = next;
            pending = Pending::PipeAndTens;
            ++position;
        } else if (pending == Pending::PipeAndTens && colorOf(tens, next) != 0) {
            renderer.color(colorOf(tens, next));
            pending = Pending::Nothing;
            ++position;
        } else if (pending == Pending::CarriageReturn && next == '\n') {
            renderer.lineEnd("\r\n");
            pending = Pending::Nothing;
            ++position;
        } else {
            releasePending();
        }
    }

    // Plain bytes are handed on in runs; a run ends at a colour switch, a line end or at what
    // the block's end leaves open.
    std::size_t runStart = position;
    const auto endRun = [&](std::size_t runEnd, std::size_t next) {
        if (runEnd > runStart) {
            renderer.text(block.substr(runStart, runEnd - runStart));
        }
        position = next;
        runStart = next;
    };
    while (position < block.size()) {
        const char byte = block[position];
        const std::size_t left = block.size() - position;
        if (byte == '\n') {
            // A line feed inside a line moves down on a caller's screen too.
            endRun(position, position + 1);
            renderer.lineEnd("\n");
        } else if (byte == '\r' && left == 1) {
            endRun(position, position + 1);
            pending = Pending::CarriageReturn;
        } else if (byte == '\r' && block[position + 1] == '\n') {
            endRun(position, position + 2);
            renderer.lineEnd("\r\n");
        } else if (byte == '|' && left == 1) {
            endRun(position, position + 1);
            pending = Pending::Pipe;
        } else if (byte == '|' && left == 2 && isTensDigit(block[position + 1])) {
            tens = block[position + 1];
            endRun(position, position + 2);
            pending = Pending::PipeAndTens;
        } else if (byte == '|' && left > 2 &&
                   colorOf(block[position + 1], block[position + 2]) != 0) {
            const int color = colorOf(block[position + 1], block[position + 2]);
            endRun(position, position + 3);
            renderer.color(color);
        } else {
            // A lone CR, a "|" that begins no colour switch, or any other byte.
            ++position;
        }
    }
    endRun(position, position);
}

void ListingScanner::finish() {
    releasePending();
}

bool renderListing(ByteSource& source, ListingRenderer& renderer, std::size_t blockSize) {
    std::vector<char> block(std::max<std::size_t>(blockSize, 1));
    ListingScanner scanner(renderer);
    renderer.begin();
    bool readAll = true;
    for (;;) {
        const std::optional<std::size_t> count = source.read(block.data(), block.size());
        if (!count) {
            readAll = false;
            break;
        }
        if (*count == 0) {
            break;
        }
        scanner.feed(std::string_view(block.data(), *count));
    }
    scanner.finish();
    renderer.end();
    return readAll;
}

} // namespace vexlin
