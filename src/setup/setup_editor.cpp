#include "setup/setup_editor.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>

#include "screen/colored_text.h"
#include "screen/screen_rows.h"
#include "screen/title_lines.h"
#include "settings/color_code.h"
#include "text/ascii_case.h"

namespace vexlin {

namespace {

/// Where the heading and the help text begin.
constexpr int headingColumn = 22;
constexpr int helpColumn = 2;
/// How many typed characters a colour code and a file name keep.
constexpr std::size_t colorCodeInputChars = 2;
constexpr std::size_t nameInputChars = 79;

/// The names of the colours 0..15 as the menu shows them.
constexpr std::array<std::string_view, 16> colorNames = {
    "Black",   "Blue",   "Green",   "Cyan",   "Red",   "Magenta",   "Yellow",   "White",
    "HiBlack", "HiBlue", "HiGreen", "HiCyan", "HiRed", "HiMagenta", "HiYellow", "HiWhite",
};

/// A colour item as the menu lists it and as its prompt names it.
struct ColorMenuLine {
    ColorItem item = ColorItem::AreaName;
    char key = '1';
    std::string_view label;
    std::string_view promptText;
};

/// The colour items in menu order, with their keys.

constexpr std::array<ColorMenuLine, 8> colorMenuLines = {{
    {ColorItem::AreaName, '1', "Area Name Color                : ", "Area Name "},
    {ColorItem::HeaderText, '2', "Header Text Color              : ", "Header Text "},
    {ColorItem::HeaderLine, '3', "Header Line Color              : ", "Header Line "},
    {ColorItem::FileName, '4', "Filename Color                 : ", "Filename "},
    {ColorItem::FilePoints, '5', "Filepoints Color               : ", "Filepoints "},
    {ColorItem::FileDate, '6', "File Date Color                : ", "File Date "},
    {ColorItem::Description, '7', "File Description Color         : ", "File Description "},
    {ColorItem::Uploader, '8', "Uploader Name & Ul date color  : ", "Uploader Name & Ul date "},
}};

/// The labels of the lines A, B and C.
constexpr std::string_view outputNameLabel = "Output Filename                : ";
constexpr std::string_view uploaderLabel = "Include Uploaded By Field?     : ";
constexpr std::string_view headerLabel = "Listing Header                 : ";

/// True when every label is 33 characters wide.
constexpr bool labelsHaveMenuWidth() {
    for (const ColorMenuLine& line : colorMenuLines) {
        if (line.label.size() != 33) {
            return false;
        }
    }
    return outputNameLabel.size() == 33 && uploaderLabel.size() == 33 && headerLabel.size() == 33;
}
// The values of the menu stand in one column only when every label has the same width.
static_assert(labelsHaveMenuWidth());

/// The help text above the colour scheme.
constexpr std::array<std::string_view, 4> helpIntroLines = {
    "This section of Vexlin is dedicated to the  configuration of the colors",
    " of the output listing and the output listing filename. For changing the",
    " color of a section,  You can simply press the correspondent number  and ",
    " then enter the color number, following this scheme: ",
};

/// The scheme names the colours as a PC screen's low and high intensities of eight base colours.
constexpr std::array<std::string_view, 8> schemeBaseNames = {
    "Black", "Blue", "Green", "Cyan", "Red", "Magenta", "Yellow", "White",
};

/// Writes text in the colour of item, resolving the item's code first.
void writeInItemColor(RunContext& context, ColorItem item, std::string_view text) {
    Console& console = context.platform.console;
    console.setTextColor(resolveColorCode(context.config, item));
    console.write(text);
}

/// The sample listing from row 4, each piece in the colour of its item.
void drawPreview(RunContext& context) {
    Console& console = context.platform.console;
    console.moveCursor(1, actionRow);
    writeInItemColor(context, ColorItem::AreaName, "Area: Configuring Vexlin #0");
    console.lineEnd();
    console.lineEnd();
    writeInItemColor(context, ColorItem::HeaderText,
                     "  FILENAME     FPs     DATE                        DESCRIPTION");
    console.lineEnd();
    // The rule is code page 437's horizontal line character.
    writeInItemColor(context, ColorItem::HeaderLine, std::string(50, '\xC4'));
    console.write(std::string(28, '\xC4'));
    console.lineEnd();
    writeInItemColor(context, ColorItem::FileName, "VEXLIN  .EXE");
    writeInItemColor(context, ColorItem::FilePoints, "     25  ");
    writeInItemColor(context, ColorItem::FileDate, "01/01/80  ");
    writeInItemColor(context, ColorItem::Description,
                     "Vexlin - The Best Vexliner around here ;-))");
    if (context.config.includeUploader() == 1) {
        // Written straight on behind the description, so the blanks wrap at the screen's right
        // edge and the uploader text lands where a listing viewer would show it.
        writeInItemColor(context, ColorItem::Uploader, std::string(16, ' '));
        console.write(std::string(25, ' '));
        console.write("U\\L by QuiLLoN on 01/01/80");
    }
    console.lineEnd();
    console.lineEnd();
}

/// The start of a menu line: the key in brackets and the label.
void writeMenuKey(Console& console, char key, std::string_view label) {
    writePieces(console, {{colorDarkGrey, "("},
                          {colorWhite, std::string_view(&key, 1)},
                          {colorDarkGrey, ") "},
                          {colorCyan, label}});
}

/// The eleven menu lines with their values; brings B and C to 0 or 1 on the way.
void drawMenu(RunContext& context) {
    Console& console = context.platform.console;
    ConfigBlock& block = context.config;
    for (const ColorMenuLine& line : colorMenuLines) {
        writeMenuKey(console, line.key, line.label);
        const int color = resolveColorCode(block, line.item);
        console.setTextColor(color);
        console.write(setupColorName(color));
        console.lineEnd();
    }
    console.lineEnd();

    writeMenuKey(console, 'A', outputNameLabel);
    console.setTextColor(colorYellow);
    console.write(block.outputName());
    console.lineEnd();

    writeMenuKey(console, 'B', uploaderLabel);
    console.setTextColor(colorYellow);
    if (block.includeUploader() == 1) {
        console.write("YES");
    } else if (block.includeUploader() == 0) {
        console.write("NO");
    } else {
        block.setIncludeUploader(1);
        console.write("Yes");
    }
    console.lineEnd();

    writeMenuKey(console, 'C', headerLabel);
    if (block.externalHeader() != 0 && block.externalHeader() != 1) {
        block.setExternalHeader(0);
    }
    if (block.externalHeader() == 1) {
        const std::string fileName = block.headerFileName();
        writePieces(console, {{colorYellow, "External "},
                              {colorCyan, "("},
                              {colorCyan, fileName},
                              {colorCyan, ")"}});
    } else {
        block.setHeaderFileName("");
        writePieces(console, {{colorYellow, "Internal "}, {colorCyan, "(Default)"}});
    }
    console.lineEnd();
}

/// The key with a-z upper-cased.
char upperCasedKey(char key) {
    return key >= 'a' && key <= 'z' ? static_cast<char>(key - 32) : key;
}

/// Reads one key without echo; empty at the end of input. A cursor or function key arrives as a
/// terminal sequence (ESC "[" ..., ESC "[" "[" and a letter, or ESC "O" and one byte) whose
/// letters would otherwise be taken as menu keys (ESC "[" "A", cursor up, as key A); such a
/// sequence is read whole and gives ESC, an unlisted key. After a lone ESC the next key counts
/// by itself.
std::optional<char> readSingleKey(Console& console) {
    constexpr char escape = '\x1b';
    const std::optional<char> key = console.readKey();
    if (key != escape) {
        return key;
    }
    const std::optional<char> next = console.readKey();
    if (!next) {
        return key;
    }
    if (*next == 'O') {
        console.readKey();
        return key;
    }
    if (*next != '[') {
        return next;
    }
    std::optional<char> byte = console.readKey();
    // The Linux console sends F1 to F5 as ESC "[" "[" and a letter.
    if (byte == '[') {
        console.readKey();
        return key;
    }
    // Parameter and intermediate bytes lie below 0x40; the final byte ends the sequence.
    for (; byte; byte = console.readKey()) {
        if (*byte >= 0x40 && *byte <= 0x7E) {
            break;
        }
    }
    return key;
}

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
    // Not checked here: the next drawing turns an invalid code into "07".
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
    const std::optional<char> answer = readSingleKey(console);
    if (!answer) {
        return false;
    }
    context.config.setIncludeUploader(upperCasedKey(*answer) == 'Y' ? 1 : 0);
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
    const std::optional<char> answer = readSingleKey(console);
    if (!answer) {
        return false;
    }
    if (upperCasedKey(*answer) == 'D') {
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

std::string_view setupColorName(int color) {
    return color >= 0 && color < 16 ? colorNames[static_cast<std::size_t>(color)]
                                    : std::string_view();
}

void resetSetupDefaults(ConfigBlock& block) {
    block.bytes.fill(' ');
    block.setOutputName("LIST");
    block.setIncludeUploader(1);
}

void drawSetupScreen(RunContext& context) {
    Console& console = context.platform.console;
    console.clearScreen();
    console.moveCursor(headingColumn, setupHeadingRow);
    writePieces(console, {{colorYellow, "     - Actual Configuration -"}});
    console.lineEnd();
    drawPreview(context);
    drawMenu(context);
    console.lineEnd();
    writePieces(console, {{colorCyan, "Press the key of the item to change, or "},
                          {colorYellow, "Q "},
                          {colorCyan, "to Quit / "},
                          {colorYellow, "? "},
                          {colorCyan, "for Help"}});
    console.lineEnd();
}

bool showSetupHelp(RunContext& context) {
    Console& console = context.platform.console;
    console.clearScreen();
    console.moveCursor(helpColumn, titleRow);
    console.setTextColor(colorCyan);
    for (const std::string_view line : helpIntroLines) {
        console.write(line);
        console.lineEnd();
    }
    console.lineEnd();
    for (std::size_t number = 1; number <= 15; ++number) {
        std::string line = " ";
        line += schemeBaseNames[number % 8];
        line.resize(12, ' ');
        line += number <= 7 ? "(Low  Intensity)" : "(High Intensity)";
        line += "     ";
        line += static_cast<char>('0' + number / 10);
        line += static_cast<char>('0' + number % 10);
        console.write(line);
        console.lineEnd();
    }
    console.lineEnd();
    console.write(" To quit the setup and save new configuration, You can press Q.");
    console.lineEnd();
    console.write(" Now, press any key to continue");
    console.lineEnd();
    return readSingleKey(console).has_value();
}

SetupStep runSetupCycle(RunContext& context) {
    drawSetupScreen(context);
    const std::optional<char> typed = readSingleKey(context.platform.console);
    if (!typed) {
        return SetupStep::Finish;
    }
    const char key = upperCasedKey(*typed);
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
