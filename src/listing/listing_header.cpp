#include "listing/listing_header.h"

#include <cstddef>
#include <optional>
#include <string>

#include "text/text_lines.h"

namespace vexlin {

namespace {

/// The longest header line copied; the rest of a longer line is skipped.
constexpr std::size_t headerLineLimit = 255;
/// The byte of the rule line: the horizontal box-drawing line of code page 437.
constexpr char ruleCharacter = '\xC4';

void writeInternalHeader(RunContext& context, OutputFile& output) {
    const ConfigBlock& config = context.config;
    std::string text(28, ' ');
    text += "\r\n|";
    text += config.colorCode(ColorItem::AreaName);
    text += "Area: ";
    text += listingFieldText(context.area.areaName());
    text += " #";
    text += std::to_string(context.areaNumber);
    text += "\r\n\r\n|";
    text += config.colorCode(ColorItem::HeaderText);
    text += "  FILENAME     FPs     DATE                        DESCRIPTION\r\n|";
    text += config.colorCode(ColorItem::HeaderLine);
    // Two runs of rule characters, as the listing has always been written.
    text.append(50, ruleCharacter);
    text.append(28, ruleCharacter);
    text += "\r\n";
    output.write(text);
    // The rule line is not counted: the reorder reads it as the first line of its search.
}

/// Copies the external header; false when its file cannot be read.
bool copyExternalHeader(RunContext& context, OutputFile& output) {
    const std::string fileName = context.config.headerFileName();
    // An empty name names no file (it never stands for the keyboard).
    if (fileName.empty()) {
        return false;
    }
    // The sysop names this file, and it may be a link to a header kept elsewhere. One byte
    // past the limit tells a file that is longer.
    Result<std::string> contents =
        context.platform.fileSystem.readFileThroughLinks(fileName, headerFileLimitBytes + 1);
    if (!contents) {
        return false;
    }
    if (contents->size() > headerFileLimitBytes) {
        contents->resize(headerFileLimitBytes);
        context.cutHeaderFile = context.platform.fileSystem.hostPath(fileName);
    }
    TextLineReader reader(*contents);
    std::string text;
    while (!reader.atEnd()) {
        text += reader.readLine(headerLineLimit);
        text += "\r\n";
    }
    output.write(text);
    return true;
}

} // namespace

void writeListingHeader(RunContext& context, OutputFile& output) {
    if (context.config.externalHeader() != 0 && copyExternalHeader(context, output)) {
        return;
    }
    writeInternalHeader(context, output);
}

} // namespace vexlin
