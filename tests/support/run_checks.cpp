#include "support/run_checks.h"

#include <filesystem>
#include <regex>
#include <system_error>

#include "support/temp_dir.h"

namespace vexlin {

namespace fs = std::filesystem;

std::string withoutControlSequences(const std::string& output) {
    static const std::regex controlSequence("\x1b\\[[0-9;?]*[A-Za-z]");
    return std::regex_replace(output, controlSequence, "");
}

bool hasSanitizerReport(std::string_view output) {
    for (const std::string_view marker :
         {"AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer", "runtime error:"}) {
        if (output.find(marker) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

std::map<std::string, std::string> snapshotTree(const std::string& dir) {
    std::map<std::string, std::string> snapshot;
    for (std::string name : listFiles(dir)) {
        const std::string path = dir + "/" + name;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(path, error);
        if (!name.empty() && name.back() == '/') {
            name.pop_back();
        }
        if (status.type() == fs::file_type::symlink) {
            snapshot[name] = "<link> " + fs::read_symlink(path, error).string();
        } else if (status.type() == fs::file_type::directory) {
            snapshot[name] = "<dir>";
        } else if (status.type() == fs::file_type::regular) {
            snapshot[name] = tryReadFile(path).value_or("<unreadable>");
        } else {
            snapshot[name] = "<other>";
        }
    }
    return snapshot;
}

} // namespace vexlin
