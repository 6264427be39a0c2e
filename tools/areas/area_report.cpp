#include "area_report.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "text/cp437_text.h"

namespace vexlin {

namespace {

/// A table cell: its UTF-8 text and its width in screen cells (one per code page 437 byte).
struct Cell {
    std::string text;
    std::size_t width = 0;
    bool alignRight = false;
};

Cell textCell(std::string_view cp437) {
    return Cell{cp437AsUtf8(cp437), cp437.size(), false};
}

Cell plainCell(std::string text, bool alignRight) {
    const std::size_t width = text.size();
    return Cell{std::move(text), width, alignRight};
}

std::string isoDate(const CalendarDate& date) {
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02d-%02d", date.year, date.month, date.day);
    return text.data();
}

std::string numberOr(const std::optional<std::int64_t>& value, std::string_view none) {
    return value ? std::to_string(*value) : std::string(none);
}

std::string jsonNumber(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : "null";
}

std::string jsonText(const std::optional<std::string>& utf8) {
    return utf8 ? jsonString(*utf8) : "null";
}

/// True when text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isUtf8(std::string_view text) {
    std::size_t index = 0;
    while (index < text.size()) {
        const auto lead = static_cast<unsigned char>(text[index]);
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (length > text.size() - index) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[index + k]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
                return false;
            }
        }
        index += length;
    }
    return true;
}

/// A host path as UTF-8 text: as it is when it is UTF-8, else read as code page 437 like the
/// BBS paths it was made from.
std::string hostPathText(const std::string& path) {
    return isUtf8(path) ? path : cp437AsUtf8(path);
}

} // namespace

AreaRow surveyArea(FileSystem& fileSystem, const BbsAreas& bbs, std::int64_t number,
                   std::string_view outputName) {
    const FileAreaRecord& area = bbs.areas[static_cast<std::size_t>(number - 1)];
    AreaRow row;
    row.number = number;
    row.name = area.areaName();
    row.dirBaseName = area.dirBaseName();
    const std::optional<std::vector<FileEntryRecord>> records =
        readDirRecords(fileSystem, dirFilePathOf(bbs.system, area));
    if (records) {
        row.records = static_cast<std::int64_t>(records->size());
    }
    if (outputName.empty()) {
        return row;
    }
    const std::string listingPath =
        listingFilePathOf(bbs.system, outputName, std::to_string(number));
    row.listingName = listingNameOf(outputName, std::to_string(number));
    row.listingHostPath = fileSystem.hostPath(listingPath);
    if (const Result<CalendarDate> date = fileSystem.modificationDate(listingPath)) {
        row.listingDate = *date;
    }
    const std::unique_ptr<FileBytes> listing =
        records && row.listingDate ? fileSystem.readWholeFile(listingPath).valueOr(nullptr)
                                   : nullptr;
    if (listing) {
        row.newRecords = countUnlisted(listing->bytes(), *records);
    }
    return row;
}

std::string cp437AsUtf8(std::string_view text) {
    std::string utf8;
    for (const char c : text) {
        utf8 += cp437GlyphUtf8(static_cast<std::uint8_t>(c));
    }
    return utf8;
}

std::string areaTable(const std::vector<AreaRow>& rows) {
    std::vector<std::vector<Cell>> lines;
    lines.push_back({plainCell("AREA", true), plainCell("NAME", false), plainCell("DIR", false),
                     plainCell("RECORDS", true), plainCell("LISTING", false),
                     plainCell("DATE", false), plainCell("NEW", true),
                     plainCell("IN STEP", false)});
    for (const AreaRow& row : rows) {
        lines.push_back({plainCell(std::to_string(row.number), true), textCell(row.name),
                         textCell(row.dirBaseName),
                         plainCell(numberOr(row.records, "missing"), true),
                         row.listingName ? textCell(*row.listingName) : plainCell("-", false),
                         plainCell(row.listingDate ? isoDate(*row.listingDate) : "-", false),
                         plainCell(numberOr(row.newRecords, "-"), true),
                         plainCell(row.inStep ? (*row.inStep ? "yes" : "no") : "-", false)});
    }
    std::vector<std::size_t> widths(lines.front().size(), 0);
    for (const std::vector<Cell>& line : lines) {
        for (std::size_t column = 0; column < line.size(); ++column) {
            widths[column] = std::max(widths[column], line[column].width);
        }
    }
    std::string table;
    for (const std::vector<Cell>& line : lines) {
        std::string text;
        for (std::size_t column = 0; column < line.size(); ++column) {
            const Cell& cell = line[column];
            const std::string padding(widths[column] - cell.width, ' ');
            if (column > 0) {
                text += "  ";
            }
            text += cell.alignRight ? padding + cell.text : cell.text + padding;
        }
        text.erase(text.find_last_not_of(' ') + 1);
        table += text + "\n";
    }
    return table;
}

std::string areaJson(const std::vector<AreaRow>& rows) {
    if (rows.empty()) {
        return "[]\n";
    }
    std::string json = "[\n";
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const AreaRow& row = rows[index];
        const std::optional<std::string> listing =
            row.listingName ? std::optional<std::string>(cp437AsUtf8(*row.listingName))
                            : std::nullopt;
        const std::optional<std::string> file =
            row.listingHostPath ? std::optional<std::string>(hostPathText(*row.listingHostPath))
                                : std::nullopt;
        const std::optional<std::string> date =
            row.listingDate ? std::optional<std::string>(isoDate(*row.listingDate)) : std::nullopt;
        json += "  {\"area\": " + std::to_string(row.number) +
                ", \"name\": " + jsonString(cp437AsUtf8(row.name)) +
                ", \"dir\": " + jsonString(cp437AsUtf8(row.dirBaseName)) +
                ", \"records\": " + jsonNumber(row.records) +
                ", \"listing\": " + jsonText(listing) + ", \"listingFile\": " + jsonText(file) +
                ", \"listingDate\": " + jsonText(date) +
                ", \"newRecords\": " + jsonNumber(row.newRecords) +
                ", \"inStep\": " + (row.inStep ? (*row.inStep ? "true" : "false") : "null") + "}";
        json += index + 1 < rows.size() ? ",\n" : "\n";
    }
    return json + "]\n";
}

std::string jsonString(std::string_view utf8) {
    std::string json = "\"";
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            std::array<char, 8> escape{};
            std::snprintf(escape.data(), escape.size(), "\\u%04x", byte);
            json += escape.data();
        } else {
            json += c;
        }
    }
    return json + "\"";
}

} // namespace vexlin
