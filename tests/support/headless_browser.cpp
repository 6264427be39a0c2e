#include "support/headless_browser.h"

#include <chrono>
#include <filesystem>

#include <unistd.h>

namespace vexlin {

bool haveChromium() {
    return ::access(chromiumProgram.c_str(), X_OK) == 0;
}

ProgramResult runChromium(const std::vector<std::string>& mode, const std::string& url,
                          const TempDir& work) {
    const std::string profile = work.file("profile");
    const std::string home = work.file("home");
    std::filesystem::create_directories(profile);
    std::filesystem::create_directories(home);
    std::vector<std::string> args = {"--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + profile,
                                     "--force-color-profile=srgb",
                                     "--hide-scrollbars"};
    // Chromium refuses to start its sandbox as root.
    if (::geteuid() == 0) {
        args.emplace_back("--no-sandbox");
    }
    args.insert(args.end(), mode.begin(), mode.end());
    args.push_back(url);
    return runProgram(chromiumProgram, args, work.path(), "",
                      {"HOME=" + home, "XDG_CONFIG_HOME=" + home, "XDG_CACHE_HOME=" + home},
                      std::chrono::seconds(90));
}

} // namespace vexlin
