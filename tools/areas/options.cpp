#include "options.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "text/ascii_case.h"
#include "update/since_date.h"

namespace vexlin {

namespace {

/// A vexlin command that --each can run for every area, and whether it takes a word after the
/// area number.
struct EachCommand {
    std::string_view keyword;
    bool takesArgument;
};

constexpr std::array<EachCommand, 6> eachCommands = {{
    {"/A", false},
    {"/NS", false},
    {"/NT", false},
    {"/N", true},
    {"/ND", true},
    {"/U", true},
}};

constexpr int longestSeconds = 3600;

/// The options that choose what vexlin-areas does, one row each, with the lines of the usage
/// text that show the mode: the parsing and the usage text both read this table.
struct ModeOption {
    std::string_view name;
    AreasMode mode;
    std::string_view synopsis;
};

constexpr ModeOption modeOptions[] = {
    {"", AreasMode::Table, "vexlin-areas [--json] [--vexlin PROGRAM]"},
    {"--json", AreasMode::Json, ""},
    {"--each", AreasMode::Each,
     "vexlin-areas --each COMMAND [WORD] [--create-missing] [--vexlin PROGRAM]"},
    {"--sync", AreasMode::Sync,
     "vexlin-areas --sync [AREA...] [--create-missing] [--vexlin PROGRAM]"},
    {"--watch", AreasMode::Watch,
     "vexlin-areas --watch [--settle SECONDS] [--poll SECONDS] [--create-missing]\n"
     "                    [--vexlin PROGRAM]"},
    {"", AreasMode::Publish,
     "vexlin-areas [--sync [AREA...] | --watch ...] [--all-files FILE]\n"
     "                    [--new-files FILE] [--site FOLDER] [--since MM/DD/YY | --days N]"},
    {"--settings", AreasMode::Settings, "vexlin-areas --settings [--table] [--vexlin PROGRAM]"},
};

/// The row of the mode option name; null when name chooses no mode.
const ModeOption* modeOption(std::string_view name) {
    for (const ModeOption& option : modeOptions) {
        if (!option.name.empty() && option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

/// "--json, --each, --sync, --watch and --settings": the mode options, for a message.
std::string modeOptionNames() {
    std::vector<std::string_view> names;
    for (const ModeOption& option : modeOptions) {
        if (!option.name.empty()) {
            names.push_back(option.name);
        }
    }
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + std::string(names[i]);
    }
    return text;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

/// The value of text when it is 1 to maxDigits decimal digits and nothing else (no sign, no
/// blank); none otherwise.
std::optional<std::uint32_t> digitsValue(std::string_view text, std::size_t maxDigits) {
    std::uint32_t value = 0;
    if (text.empty() || text.size() > maxDigits) {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<int> parseSeconds(std::string_view text, int minimumMilliseconds,
                                int maximumMilliseconds) {
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const std::optional<std::uint32_t> seconds = digitsValue(whole, 4);
    const std::optional<std::uint32_t> thousandths =
        point == std::string_view::npos ? 0 : digitsValue(fraction, 3);
    if (!seconds || !thousandths) {
        return std::nullopt;
    }
    // ".5" is 500 thousandths, ".05" 50.
    std::uint32_t scale = 1;
    for (std::size_t digit = fraction.size(); digit < 3; ++digit) {
        scale *= 10;
    }
    const int milliseconds = static_cast<int>(*seconds * 1000 + *thousandths * scale);
    if (milliseconds < minimumMilliseconds || milliseconds > maximumMilliseconds) {
        return std::nullopt;
    }
    return milliseconds;
}

ParsedOptions parseOptions(const std::vector<std::string>& arguments) {
    ParsedOptions parsed;
    AreasOptions options;
    bool modeGiven = false;
    bool settleGiven = false;
    const auto setMode = [&](AreasMode mode) {
        if (modeGiven && options.mode != mode) {
            parsed.error = modeOptionNames() + " exclude each other";
            return false;
        }
        options.mode = mode;
        modeGiven = true;
        return true;
    };
    bool sinceGiven = false;
    // --new-files came in front of its since-date; its file follows that.
    bool pendingNewFiles = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        std::string name = arguments[index];
        if (pendingNewFiles && name != "--since" && name != "--days") {
            pendingNewFiles = false;
            if (name.starts_with("--")) {
                parsed.error = "--new-files needs a file after its --since or --days";
                return parsed;
            }
            options.publish.newFilesPath = name;
            continue;
        }
        std::optional<std::string> attached;
        if (const std::size_t equals = name.find('=');
            name.starts_with("--") && equals != std::string::npos) {
            attached = name.substr(equals + 1);
            name.erase(equals);
        }
        // The value of an option that takes one: after "=" or the next argument.
        const auto value = [&]() -> std::optional<std::string> {
            if (attached) {
                return attached;
            }
            if (index + 1 < arguments.size()) {
                return arguments[++index];
            }
            parsed.error = name + " needs a value";
            return std::nullopt;
        };
        if (name == "--help" || name == "-h") {
            options.mode = AreasMode::Help;
            parsed.options = options;
            return parsed;
        }
        if (name == "--version") {
            options.mode = AreasMode::Version;
            parsed.options = options;
            return parsed;
        }
        const ModeOption* chosen = modeOption(name);
        if (chosen != nullptr && !setMode(chosen->mode)) {
            return parsed;
        }
        if (chosen != nullptr && chosen->mode != AreasMode::Each) {
            // The mode's own words follow as other arguments (the areas of --sync).
        } else if (chosen != nullptr) {
            const std::optional<std::string> keyword = value();
            if (!keyword) {
                return parsed;
            }
            const std::string upper = upperCased(*keyword);
            const EachCommand* command = nullptr;
            for (const EachCommand& candidate : eachCommands) {
                if (candidate.keyword == upper) {
                    command = &candidate;
                }
            }
            if (command == nullptr) {
                parsed.error = "--each takes /A, /NS, /NT, /N MM/DD/YY, /ND DAYS or /U FILE, "
                               "not \"" +
                               *keyword + "\"";
                return parsed;
            }
            options.eachKeyword = *keyword;
            if (command->takesArgument) {
                if (index + 1 >= arguments.size()) {
                    parsed.error = "--each " + upper + " needs the word that follows the area";
                    return parsed;
                }
                options.eachArgument = arguments[++index];
            }
        } else if (options.mode == AreasMode::Sync && !name.empty() && isDigit(name[0])) {
            const std::optional<std::uint32_t> number = digitsValue(name, 9);
            if (!number) {
                parsed.error = "--sync takes area numbers, not \"" + name + "\"";
                return parsed;
            }
            if (*number == 0) {
                parsed.error = "areas are numbered from 1, not \"" + name + "\"";
                return parsed;
            }
            options.syncAreas.push_back(*number);
        } else if (name == "--table") {
            options.settingsTable = true;
        } else if (name == "--create-missing") {
            options.createMissing = true;
        } else if (name == "--vexlin") {
            const std::optional<std::string> program = value();
            if (!program) {
                return parsed;
            }
            if (program->empty()) {
                parsed.error = "--vexlin needs a program";
                return parsed;
            }
            options.vexlinProgram = *program;
        } else if (name == "--all-files" || name == "--site") {
            const std::optional<std::string> path = value();
            if (!path) {
                return parsed;
            }
            if (path->empty()) {
                parsed.error = name + " needs a " + (name == "--site" ? "folder" : "file");
                return parsed;
            }
            (name == "--site" ? options.publish.siteFolder : options.publish.allFilesPath) = *path;
        } else if (name == "--new-files") {
            // The since-date may stand between the option and its file, as in
            // "--new-files --since 12/01/24 NEW.TXT".
            if (!attached && index + 1 < arguments.size() &&
                (arguments[index + 1] == "--since" || arguments[index + 1] == "--days")) {
                pendingNewFiles = true;
                continue;
            }
            const std::optional<std::string> path = value();
            if (!path) {
                return parsed;
            }
            if (path->empty()) {
                parsed.error = "--new-files needs a file";
                return parsed;
            }
            options.publish.newFilesPath = *path;
        } else if (name == "--since" || name == "--days") {
            const std::optional<std::string> text = value();
            if (!text) {
                return parsed;
            }
            if (sinceGiven) {
                parsed.error = "--since and --days exclude each other, and each is given once";
                return parsed;
            }
            sinceGiven = true;
            if (name == "--since") {
                options.publish.sinceText = *text;
                options.publish.sinceDate = sinceDateOfArgument(*text);
                if (!options.publish.sinceDate) {
                    parsed.error = "--since takes a date as vexlin /N does, MM/DD/YY or "
                                   "MM/DD/YYYY (month 01-12, day 01-31, a year from 1980 to "
                                   "2079; YY 80-99 is 1980-1999, 00-79 is 2000-2079), not \"" +
                                   *text + "\"";
                    return parsed;
                }
            } else {
                const std::optional<std::uint32_t> days = digitsValue(*text, 5);
                if (!days || *days > static_cast<std::uint32_t>(longestDays)) {
                    parsed.error = "--days takes a whole number of days from 0 to " +
                                   std::to_string(longestDays) + ", not \"" + *text + "\"";
                    return parsed;
                }
                options.publish.days = static_cast<int>(*days);
            }
        } else if (name == "--settle" || name == "--poll") {
            const std::optional<std::string> text = value();
            if (!text) {
                return parsed;
            }
            const bool settle = name == "--settle";
            const std::optional<int> milliseconds =
                parseSeconds(*text, settle ? 0 : 100, longestSeconds * 1000);
            if (!milliseconds) {
                parsed.error = name + " takes seconds from " + (settle ? "0" : "0.1") + " to " +
                               std::to_string(longestSeconds) + ", not \"" + *text + "\"";
                return parsed;
            }
            if (settle) {
                options.settleMilliseconds = *milliseconds;
                settleGiven = true;
            } else {
                options.pollMilliseconds = *milliseconds;
            }
        } else {
            parsed.error = "unknown argument \"" + arguments[index] + "\"";
            return parsed;
        }
    }
    if (pendingNewFiles) {
        parsed.error = "--new-files needs a file after its --since or --days";
        return parsed;
    }
    const PublishOptions& publish = options.publish;
    if (publish.any()) {
        if (!modeGiven) {
            options.mode = AreasMode::Publish;
        } else if (options.mode != AreasMode::Sync && options.mode != AreasMode::Watch) {
            parsed.error = "--all-files, --new-files and --site go alone or with --sync or --watch";
            return parsed;
        }
    }
    if (!publish.newFilesPath.empty() && !sinceGiven) {
        parsed.error = "--new-files needs --since MM/DD/YY or --days N";
        return parsed;
    }
    if (sinceGiven && publish.newFilesPath.empty() && publish.siteFolder.empty()) {
        parsed.error = "--since and --days go with --new-files or --site";
        return parsed;
    }
    if (options.createMissing && options.mode != AreasMode::Each &&
        options.mode != AreasMode::Sync && options.mode != AreasMode::Watch) {
        parsed.error = "--create-missing goes with --each, --sync or --watch";
        return parsed;
    }
    if (options.settingsTable && options.mode != AreasMode::Settings) {
        parsed.error = "--table goes with --settings";
        return parsed;
    }
    if ((settleGiven || options.pollMilliseconds) && options.mode != AreasMode::Watch) {
        parsed.error = "--settle and --poll go with --watch";
        return parsed;
    }
    parsed.options = options;
    return parsed;
}

std::string usageText() {
    std::string text;
    for (const ModeOption& option : modeOptions) {
        if (!option.synopsis.empty()) {
            text += (text.empty() ? "usage: " : "       ") + std::string(option.synopsis) + "\n";
        }
    }
    return text +
           "Run in the BBS's main directory, where RENEGADE.DAT lies (--settings runs anywhere).\n"
           "  (no option)       the table of the file areas and their listings\n"
           "  --json            the same table as JSON\n"
           "  --each COMMAND    vexlin COMMAND N [WORD] for every area N; COMMAND is /A, /NS,\n"
           "                    /NT, /N MM/DD/YY, /ND DAYS or /U FILE\n"
           "  --sync [AREA...]  make each listing what vexlin /A N writes now, rewriting only\n"
           "                    those that differ (default: every area with a listing)\n"
           "  --create-missing  also make the listings of areas that have none yet\n"
           "  --watch           bring area N's listing in step whenever its .DIR file or folder\n"
           "                    has changed\n"
           "  --settle SECONDS  how long a .DIR file must stay unchanged first (default 2)\n"
           "  --poll SECONDS    look at the files this often instead of using inotify\n"
           "  --all-files FILE  one listing of every area, each as vexlin /A writes it now\n"
           "  --new-files FILE  the entries uploaded since the since-date, under each area's\n"
           "                    header (needs --since or --days)\n"
           "  --site FOLDER     a web site of the areas: index.html, a page per area and a page\n"
           "                    of the new files (default: of the last 7 days)\n"
           "  --since MM/DD/YY  the since-date of the new files, read as vexlin /N reads it\n"
           "  --days N          the since-date N days before today, as for vexlin /ND\n"
           "                    Each is written only when it changes: alone, after --sync, or\n"
           "                    by --watch whenever an area has changed.\n"
           "  --settings        vexlin's settings as the setup keys that store them: piped into\n"
           "                    vexlin SETUP, they give another vexlin the same settings\n"
           "  --table           with --settings: the settings as a table\n"
           "  --vexlin PROGRAM  the vexlin to run (default: beside vexlin-areas, then PATH)\n";
}

} // namespace vexlin
