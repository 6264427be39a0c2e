#include "setup/setup_editor.h"

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>

#include "screen/colored_text.h"
#include "screen/screen_rows.h"
#include "screen/title_lines.h"
#include "settings/color_code.h"
#include "setup/setup_drawing.h"
#include "text/ascii_case.h"

namespace vexlin {

namespace {

/// How many typed characters a colour code and a file name keep.
constexpr std::size_t colorCodeInputChars = 2;
constexpr std::size_t nameInputChars = 79;

/// Reads a line and keeps its first maxChars characters; empty at the end of input.
std::optional<std::string> readCutLine(Console& console, std::size_t maxChars) {
    std::optional<std::string> line = console.readLine();
    if (line && line->size() > maxChars) {
        line->resize(maxChars);
    }
    return line;
}

/// Asks for a new colour code of item; false when the input ended.
bool editColorCode(RunContext& context, const ColorMenuLine& line) {
    Console& console = context.platform.console;
    writePieces(
        console,
        {{colorCyan, "Enter new "}, {colorYellow, line.promptText}, {colorCyan, "color : "}});
    const std::optional<std::string> code = readCutLine(console, colorCodeInputChars);
    if (!code) {
        return false;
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
    const std::optional<std::string> name = readCutLine(console, nameInputChars);
    if (!name) {
        return false;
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
    const std::optional<char> answer = console.readKey();
    if (!answer) {
        return false;
    }
    context.config.setIncludeUploader(asciiUpper(*answer) == 'Y' ? 1 : 0);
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
    const std::optional<char> answer = console.readKey();
    if (!answer) {
        return false;
    }
    if (asciiUpper(*answer) == 'D') {
        block.setExternalHeader(0);
        return true;
    }
    console.lineEnd();
    block.setExternalHeader(1);
    writePieces(console, {{colorCyan, "Enter external header filename : "}});
    const std::optional<std::string> fileName = readCutLine(console, nameInputChars);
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
    drawSetupScreen(context.platform.console, context.config);
    settleSetupValues(context.config);
    const std::optional<char> typed = context.platform.console.readKey();
    if (!typed) {
        return SetupStep::Finish;
    }
    const char key = asciiUpper(*typed);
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
