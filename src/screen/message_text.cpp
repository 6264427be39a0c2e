#include "screen/message_text.h"

#include <vector>

#include "screen/run_messages.h"

namespace vexlin {

namespace {

/// A console that keeps the text written to it, a line for every row it is written on, and
/// reads nothing.
class TextConsole final : public Console {
public:
    void clearScreen() override {}
    void moveCursor(int, int row) override {
        if (row != currentRow) {
            newLine();
            currentRow = row;
        }
    }
    void setTextColor(int) override {}
    void write(std::string_view text) override {
        for (const char byte : text) {
            // A CR goes back to the start of the row; what follows is written over it.
            if (byte == '\r') {
                lines.back().clear();
            } else {
                lines.back() += byte;
            }
        }
    }
    void lineEnd() override {
        newLine();
        ++currentRow;
    }
    void hideCursor() override {}
    void showCursor() override {}
    std::optional<char> readKey() override { return std::nullopt; }
    std::optional<std::string> readLine() override { return std::nullopt; }
    void restore() override {}
    bool readsFromTerminal() const override { return false; }
    int inputLineNumber() const override { return 1; }
    void writeDiagnostic(std::string_view) override {}
    void reportEnd(std::string_view, std::string_view) override {}
    void writeNote(std::string_view) override {}

    /// The lines that hold text, trailing blanks cut, each followed by LF.
    std::string text() const {
        std::string all;
        for (std::string line : lines) {
            line.erase(line.find_last_not_of(' ') + 1);
            if (!line.empty()) {
                all += line + '\n';
            }
        }
        return all;
    }

private:
    void newLine() { lines.emplace_back(); }

    std::vector<std::string> lines{1};
    int currentRow = 0;
};

/// Timing that neither sounds nor waits.
class SilentTiming final : public Timing {
public:
    void tone(int, int) override {}
    void wait(int) override {}
};

} // namespace

std::string runMessageText(const RunContext& context, const RunEnd& end,
                           std::span<const CommandRow> commands) {
    TextConsole console;
    SilentTiming timing;
    Platform platform{console,
                      timing,
                      context.platform.clock,
                      context.platform.fileSystem,
                      context.platform.processRunner,
                      context.platform.programFile};
    // The messages read the command line, the area and the listing's name.
    RunContext shown(platform, context.config);
    shown.arguments = context.arguments;
    shown.area = context.area;
    shown.shownListingName = context.shownListingName;
    showRunMessage(shown, end, commands);
    return console.text();
}

} // namespace vexlin
