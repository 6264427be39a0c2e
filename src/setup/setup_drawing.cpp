#include "setup/setup_drawing.h"

#include <cstddef>
#include <initializer_list>
#include <string>

#include "screen/colored_text.h"
#include "screen/screen_rows.h"

namespace vexlin {

namespace {

/// Where the heading and the help text begin.
constexpr int headingColumn = 22;
constexpr int helpColumn = 2;

/// The names of the colours 0..15 as the menu shows them.
constexpr std::array<std::string_view, 16> colorNames = {
    "Black",   "Blue",   "Green",   "Cyan",   "Red",   "Magenta",   "Yellow",   "White",
    "HiBlack", "HiBlue", "HiGreen", "HiCyan", "HiRed", "HiMagenta", "HiYellow", "HiWhite",
};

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

/// The colour item's code shows in: the colour it names, 7 for an invalid code.
int shownColor(const ConfigBlock& block, ColorItem item) {
    const int color = block.validColorNumber(item);
    return color != 0 ? color : 7;
}

/// Writes text in the colour of item.
void writeInItemColor(Console& console, const ConfigBlock& block, ColorItem item,
                      std::string_view text) {
    console.setTextColor(shownColor(block, item));
    console.write(text);
}

/// The sample listing from row 4, each piece in the colour of its item.
void drawPreview(Console& console, const ConfigBlock& block) {
    console.moveCursor(1, actionRow);
    writeInItemColor(console, block, ColorItem::AreaName, "Area: Configuring Vexlin #0");
    console.lineEnd();
    console.lineEnd();
    writeInItemColor(console, block, ColorItem::HeaderText,
                     "  FILENAME     FPs     DATE                        DESCRIPTION");
    console.lineEnd();
    // The rule is code page 437's horizontal line character.
    writeInItemColor(console, block, ColorItem::HeaderLine, std::string(50, '\xC4'));
    console.write(std::string(28, '\xC4'));
    console.lineEnd();
    writeInItemColor(console, block, ColorItem::FileName, "VEXLIN  .EXE");
    writeInItemColor(console, block, ColorItem::FilePoints, "     25  ");
    writeInItemColor(console, block, ColorItem::FileDate, "01/01/80  ");
    writeInItemColor(console, block, ColorItem::Description,
                     "Vexlin - The Best Vexliner around here ;-))");
    if (block.includeUploader() == 1) {
        // Written straight on behind the description, so the blanks wrap at the screen's right
        // edge and the uploader text lands where a listing viewer would show it.
        writeInItemColor(console, block, ColorItem::Uploader, std::string(16, ' '));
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

/// The eleven menu lines with their values.
void drawMenu(Console& console, const ConfigBlock& block) {
    for (const ColorMenuLine& line : colorMenuLines) {
        writeMenuKey(console, line.key, line.label);
        const int color = shownColor(block, line.item);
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
        // A value the editor is about to turn into 1.
        console.write("Yes");
    }
    console.lineEnd();

    writeMenuKey(console, 'C', headerLabel);
    if (block.externalHeader() == 1) {
        const std::string fileName = block.headerFileName();
        writePieces(console, {{colorYellow, "External "},
                              {colorCyan, "("},
                              {colorCyan, fileName},
                              {colorCyan, ")"}});
    } else {
        writePieces(console, {{colorYellow, "Internal "}, {colorCyan, "(Default)"}});
    }
    console.lineEnd();
}

} // namespace

std::string_view setupColorName(int color) {
    return color >= 0 && color < 16 ? colorNames[static_cast<std::size_t>(color)]
                                    : std::string_view();
}

void drawSetupScreen(Console& console, const ConfigBlock& block) {
    console.clearScreen();
    console.moveCursor(headingColumn, setupHeadingRow);
    writePieces(console, {{colorYellow, "     - Actual Configuration -"}});
    console.lineEnd();
    drawPreview(console, block);
    drawMenu(console, block);
    console.lineEnd();
    writePieces(console, {{colorCyan, "Press the key of the item to change, or "},
                          {colorYellow, "Q "},
                          {colorCyan, "to Quit / "},
                          {colorYellow, "? "},
                          {colorCyan, "for Help"}});
    console.lineEnd();
}

void drawSetupHelp(Console& console) {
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
}

} // namespace vexlin
