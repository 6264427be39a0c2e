#ifndef VEXLIN_SETUP_SETUP_DRAWING_H
#define VEXLIN_SETUP_SETUP_DRAWING_H

#include <array>
#include <string_view>

#include "platform/console.h"
#include "settings/config_block.h"

namespace vexlin {

/// A colour item as the menu lists it and as its prompt names it.
struct ColorMenuLine {
    ColorItem item = ColorItem::AreaName;
    char key = '1';
    std::string_view label;
    std::string_view promptText;
};

/// The colour items in menu order, with their keys.
inline constexpr std::array<ColorMenuLine, 8> colorMenuLines = {{
    {ColorItem::AreaName, '1', "Area Name Color                : ", "Area Name "},
    {ColorItem::HeaderText, '2', "Header Text Color              : ", "Header Text "},
    {ColorItem::HeaderLine, '3', "Header Line Color              : ", "Header Line "},
    {ColorItem::FileName, '4', "Filename Color                 : ", "Filename "},
    {ColorItem::FilePoints, '5', "Filepoints Color               : ", "Filepoints "},
    {ColorItem::FileDate, '6', "File Date Color                : ", "File Date "},
    {ColorItem::Description, '7', "File Description Color         : ", "File Description "},
    {ColorItem::Uploader, '8', "Uploader Name & Ul date color  : ", "Uploader Name & Ul date "},
}};

/// The name the setup shows for a colour number 0..15 ("Black" .. "HiWhite").
std::string_view setupColorName(int color);

/// Clears the screen and draws the heading, the preview in the chosen colours, the menu and the
/// prompt line. Only reads block: an invalid colour code is shown as colour 7, an
/// includeUploader other than 0 or 1 as "Yes" on the menu and an externalHeader other than 1 as
/// the internal header, which is what the editor then brings the block to.
void drawSetupScreen(Console& console, const ConfigBlock& block);

/// Clears the screen and draws the help text with the colour numbers.
void drawSetupHelp(Console& console);

} // namespace vexlin

#endif
