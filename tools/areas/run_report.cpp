#include "run_report.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "area_report.h"
#include "bbs_areas.h"

namespace vexlin {

std::string exitMeaning(int exitCode, const Supervisor& supervisor) {
    switch (exitCode) {
    case 1:
        return "the file is not in the area";
    case 2:
        return "the listing is not what /A would write now";
    case 80:
        return "the listing could not be written; the old one is kept";
    case 89:
        return "the listing could not be sorted";
    case 90:
        return "the area has no listing yet; create it with /A";
    case 91:
        return "the area is not in FBASES.DAT";
    case 92:
        return "EXTENDED.DAT cannot be opened";
    case 93:
        return "vexlin is not configured; run vexlin SETUP";
    case 94:
        return "the area's .DIR file cannot be opened";
    case 96:
        return "FBASES.DAT cannot be opened";
    case 97:
        return "the work directory VX.$$$ cannot be created";
    case 98:
        return "RENEGADE.DAT is not in the current directory";
    case 99:
        return "syntax error";
    default:
        break;
    }
    if (exitCode > 128) {
        return "ended by " + supervisor.signalName(exitCode - 128);
    }
    return "failed";
}

std::string areaLabel(std::int64_t number, const FileAreaRecord& area) {
    return "area " + std::to_string(number) + " (" + cp437AsUtf8(area.areaName()) + ")";
}

std::string runOutcome(const std::vector<std::string>& arguments, const ChildEnd& end,
                       const Supervisor& supervisor) {
    std::string text = "vexlin";
    for (const std::string& argument : arguments) {
        text += " " + cp437AsUtf8(argument);
    }
    if (!end.started) {
        return text + ": not started: " + errorText(end.errorNumber);
    }
    if (end.exitCode < 0) {
        return text + ": lost: " + errorText(end.errorNumber);
    }
    text += ": exit code " + std::to_string(end.exitCode);
    if (end.exitCode != 0) {
        text += " (" + exitMeaning(end.exitCode, supervisor) + ")";
    }
    return text;
}

bool succeeded(const ChildEnd& end) {
    return end.started && end.exitCode == 0;
}

bool listingExists(AreasSetup& setup, std::int64_t number) {
    return !setup.outputName.empty() &&
           static_cast<bool>(setup.fileSystem.modificationDate(
               listingFilePathOf(setup.bbs.system, setup.outputName, std::to_string(number))));
}

std::string errorText(int errorNumber) {
    return std::strerror(errorNumber);
}

std::string timestampText(const LocalTime& time) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02d-%02d %02d:%02d:%02d", time.date.year,
                  time.date.month, time.date.day, time.hour, time.minute, time.second);
    return text.data();
}

void writeLine(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void writeError(std::string_view line) {
    std::fputs("vexlin-areas: ", stderr);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace vexlin
