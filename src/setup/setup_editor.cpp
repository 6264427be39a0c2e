#include "setup/setup_editor.h"

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "run/run_end.h"
#include "screen/colored_text.h"
#include "screen/screen_rows.h"
#include "screen/title_lines.h"
#include "settings/color_code.h"
#include "setup/setup_drawing.h"
#include "text/ascii_case.h"
#include "text/quoted_text.h"

namespace vexlin {

namespace {

/// How many typed characters a colour code and a file name keep.
constexpr std::size_t colorCodeInputChars = 2;
constexpr std::size_t nameInputChars = 79;

/// Keys from a pipe or a file come from a script that nobody watches on the screen: a key that
/// does not fit where it comes (a stray line end shifts every key after it) would store settings
/// that nobody meant, so it ends the setup before anything is stored, naming its input line.
/// Keys typed at a terminal are taken as they always were, since the person sees what they do.
[[noreturn]] void refuseScriptedKey(int line, const std::string& what) {
    throw RunEnd{ErrorKind::SyntaxError, "line " + std::to_string(line) + ": " + what, true};
}

/// True when the keys are a script's, which refuseScriptedKey() holds to the menu and prompts.
bool scripted(const Console& console) {
    return !console.readsFromTerminal();
}

/// Reads a line and keeps its first maxChars characters; empty at the end of input. A script's
/// line longer than that is refused rather than cut, with what names the prompt's value.
std::optional<std::string> readCutLine(Console& console, std::size_t maxChars,
                                       std::string_view what) {
    const int lineNumber = console.inputLineNumber();
    std::optional<std::string> line = console.readLine();
    if (line && line->size() > maxChars) {
        if (scripted(console)) {
            refuseScriptedKey(lineNumber, std::string(what) + " " + quotedText(*line) +
                                              " is longer than " + std::to_string(maxChars) +
                                              " characters");
        }
        line->resize(maxChars);
    }
    return line;
}

/// True for a colour number as a script may give it: one or two digits naming 1 to 15.
bool isColorNumberText(std::string_view text) {
    if (text.empty() || text.size() > colorCodeInputChars) {
        return false;
    }
    int number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + (c - '0');
    }
    return number >= 1 && number <= 15;
}

/// Asks for a new colour code of item; false when the input ended.
bool editColorCode(RunContext& context, const ColorMenuLine& line) {
    Console& console = context.platform.console;
    writePieces(
        console,
        {{colorCyan, "Enter new "}, {colorYellow, line.promptText}, {colorCyan, "color : "}});
    const int lineNumber = console.inputLineNumber();
    std::optional<std::string> code = console.readLine();
    if (!code) {
        return false;
    }
    if (scripted(console) && !isColorNumberText(*code)) {
        refuseScriptedKey(lineNumber, "the colour code " + quotedText(*code) + " of item " +
                                          line.key + " is not 01 to 15");
    }
    if (code->size() > colorCodeInputChars) {
        code->resize(colorCodeInputChars);
    }
    // Not checked here: the next cycle settles an invalid code to "07".
    context.config.setColorCode(line.item, *code);
    return true;
}

/// Asks for a new output name; false when the input ended.
bool editOutputName(RunContext& context) {
    Console& console = context.platform.console;
    writePieces(console,
                {{colorCyan, "Enter new "}, {colorYellow, "Output filename "}, {colorCyan, ": "}});
    const int lineNumber = console.inputLineNumber();
    const std::optional<std::string> name = readCutLine(console, nameInputChars, "the output name");
    if (!name) {
        return false;
    }
    // An empty name leaves the program unconfigured, which a script never means.
    if (scripted(console) && name->empty()) {
        refuseScriptedKey(lineNumber, "the output name is empty");
    }
    context.config.setOutputName(*name);
    return true;
}

/// Asks whether the uploader line is written; false when the input ended.
bool editUploaderChoice(RunContext& context) {
    Console& console = context.platform.console;
    writePieces(
        console,
        {{colorCyan, "Enter "}, {colorYellow, "U\\L by field? "}, {colorCyan, "[Y\\N] : "}});
    const int lineNumber = console.inputLineNumber();
    const std::optional<char> answer = console.readKey();
    if (!answer) {
        return false;
    }
    const char upper = asciiUpper(*answer);
    if (scripted(console) && upper != 'Y' && upper != 'N') {
        refuseScriptedKey(lineNumber, quotedText(std::string_view(&*answer, 1)) +
                                          " is no answer to the Y/N prompt of item B");
    }
    context.config.setIncludeUploader(upper == 'Y' ? 1 : 0);
    return true;
}

/// Asks for the internal or an external header and the external file's name; false when the
/// input ended.
bool editHeaderChoice(RunContext& context) {
    Console& console = context.platform.console;
    ConfigBlock& block = context.config;
    writePieces(console, {{colorCyan, "Use "},
                          {colorYellow, "D"},
                          {colorCyan, "efault (Internal) or "},
                          {colorYellow, "E"},
                          {colorCyan, "xternal Header?  [D\\E] :"}});
    const int lineNumber = console.inputLineNumber();
    const std::optional<char> answer = console.readKey();
    if (!answer) {
        return false;
    }
    const char upper = asciiUpper(*answer);
    if (scripted(console) && upper != 'D' && upper != 'E') {
        refuseScriptedKey(lineNumber, quotedText(std::string_view(&*answer, 1)) +
                                          " is no answer to the D/E prompt of item C");
    }
    if (upper == 'D') {
        block.setExternalHeader(0);
        return true;
    }
    console.lineEnd();
    block.setExternalHeader(1);
    writePieces(console, {{colorCyan, "Enter external header filename : "}});
    const std::optional<std::string> fileName =
        readCutLine(console, nameInputChars, "the header file name");
    if (!fileName) {
        return false;
    }
    block.setHeaderFileName(upperCased(*fileName));
    return true;
}

/// The colour item that a key 1..8 selects; null for any other key.
const ColorMenuLine* colorMenuLineOfKey(char key) {
    for (const ColorMenuLine& line : colorMenuLines) {
        if (line.key == key) {
            return &line;
        }
    }
    return nullptr;
}

/// True for the keys the menu names (key upper-cased).
bool isMenuKey(char key) {
    return colorMenuLineOfKey(key) != nullptr || key == 'A' || key == 'B' || key == 'C' ||
           key == 'Q' || key == '?';
}

/// Edits the item that key names; false when the input ended before the edit was complete.
bool handleSetupKey(RunContext& context, char key) {
    Console& console = context.platform.console;
    if (key == '?') {
        return showSetupHelp(context);
    }
    const ColorMenuLine* colorLine = colorMenuLineOfKey(key);
    if (colorLine == nullptr && key != 'A' && key != 'B' && key != 'C') {
        return true;
    }
    // Every prompt stands one empty line below the prompt line.
    console.lineEnd();
    if (colorLine != nullptr) {
        return editColorCode(context, *colorLine);
    }
    if (key == 'A') {
        return editOutputName(context);
    }
    if (key == 'B') {
        return editUploaderChoice(context);
    }
    return editHeaderChoice(context);
}

/// What follows every key: a one-character colour code typed for keys 1..8 gets a leading "0",
/// and the output name is upper-cased.
void postProcessSetupKey(ConfigBlock& block, char key) {
    const ColorMenuLine* colorLine = colorMenuLineOfKey(key);
    if (colorLine != nullptr) {
        const std::string code = block.storedColorCode(colorLine->item);
        if (code.size() == 1) {
            block.setColorCode(colorLine->item, "0" + code);
        }
    }
    block.setOutputName(upperCased(block.outputName()));
}

} // namespace

void resetSetupDefaults(ConfigBlock& block) {
    block.bytes.fill(' ');
    block.setOutputName("LIST");
    block.setIncludeUploader(1);
}

void settleSetupValues(ConfigBlock& block) {
    for (const ColorMenuLine& line : colorMenuLines) {
        resolveColorCode(block, line.item);
    }
    if (block.includeUploader() != 0 && block.includeUploader() != 1) {
        block.setIncludeUploader(1);
    }
    if (block.externalHeader() != 0 && block.externalHeader() != 1) {
        block.setExternalHeader(0);
    }
    if (block.externalHeader() != 1) {
        block.setHeaderFileName("");
    }
}

bool showSetupHelp(RunContext& context) {
    drawSetupHelp(context.platform.console);
    return context.platform.console.readKey().has_value();
}

SetupStep runSetupCycle(RunContext& context) {
    Console& console = context.platform.console;
    drawSetupScreen(console, context.config);
    settleSetupValues(context.config);
    const int lineNumber = console.inputLineNumber();
    const std::optional<char> typed = console.readKey();
    if (!typed) {
        return SetupStep::Finish;
    }
    const char key = asciiUpper(*typed);
    // A line end between a script's items only ends its line, so that each item can have one.
    if (scripted(console) && !isMenuKey(key) && key != '\n' && key != '\r') {
        refuseScriptedKey(lineNumber, quotedText(std::string_view(&*typed, 1)) +
                                          " is no menu key (1-8, A, B, C, Q or ?)");
    }
    const bool inputLeft = handleSetupKey(context, key);
    postProcessSetupKey(context.config, key);
    return inputLeft && key != 'Q' ? SetupStep::KeepEditing : SetupStep::Finish;
}

void editSettings(RunContext& context) {
    showTitle(context);
    resetSetupDefaults(context.config);
    SetupStep step = SetupStep::KeepEditing;
    while (step == SetupStep::KeepEditing) {
        step = runSetupCycle(context);
    }
}

} // namespace vexlin
