#ifndef VEXLIN_TEXT_TEXT_LINES_H
#define VEXLIN_TEXT_TEXT_LINES_H

#include <cstddef>
#include <string>
#include <string_view>

namespace vexlin {

/// The limit of a line read whole, however long it is.
inline constexpr std::size_t noLineLimit = std::string_view::npos;

/// Reads the lines of a text held in memory by the rules of every text file the program reads:
/// a line ends at CR, at LF or at CR LF (an LF right behind a CR goes with it, so an LF and then
/// a CR are two line ends), and the byte 0x1A ends the text as the end of the data does. Texts
/// from Linux editors and from DOS therefore give the same lines.
class TextLineReader {
public:
    /// A reader at the start of source, which must outlive the reader.
    explicit TextLineReader(std::string_view source) : text(source) {}

    /// True when no text is left: the end of the data or a 0x1A byte is next.
    bool atEnd() const;

    /// The next line without its line end, at most limit characters; the rest of a longer line
    /// is skipped. At the end of the text the line is empty.
    std::string readLine(std::size_t limit);

    /// The next line as readLine gives it, as a view into the source.
    std::string_view nextLine(std::size_t limit);

    /// Where in the source the next line starts: after the last line's end.
    std::size_t offset() const { return position; }

private:
    std::string_view text;
    std::size_t position = 0;
};

/// A listing's text as it is read for an update: its 0x1A bytes are no end of text there (DOS
/// editors leave one at the end, and a batch file that appends with ">>" one in the middle) and
/// are dropped. Returns text itself when it holds none, its front when they all stand at its
/// end, otherwise storage holding the rest.
std::string_view listingWithoutEndOfText(std::string_view text, std::string& storage);

/// A field of a BBS file as a listing line holds it: every CR, LF and 0x1A becomes a blank,
/// since the next reader of the listing would end the line or the whole text there. Other bytes
/// stay.
std::string listingFieldText(std::string_view field);

} // namespace vexlin

#endif
