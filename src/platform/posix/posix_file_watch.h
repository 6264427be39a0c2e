#ifndef VEXLIN_PLATFORM_POSIX_POSIX_FILE_WATCH_H
#define VEXLIN_PLATFORM_POSIX_POSIX_FILE_WATCH_H

#include <optional>
#include <string>
#include <vector>

#include "platform/file_watch.h"

namespace vexlin {

/// Signatures by stat and the reports of directory changes through inotify, set up at the
/// first question about them, so that a program that only looks at files never makes one.
class PosixFileWatch final : public FileWatch {
public:
    PosixFileWatch() = default;
    ~PosixFileWatch() override;
    PosixFileWatch(const PosixFileWatch&) = delete;
    PosixFileWatch& operator=(const PosixFileWatch&) = delete;

    FileSignature signatureOf(const std::string& hostPath) override;
    FileSignature contentsSignatureOf(const std::string& hostPath) override;
    std::optional<std::string> linkTarget(const std::string& hostPath) override;
    bool available() override;
    int watch(const std::string& directory) override;
    void unwatch(int watchNumber) override;
    std::vector<DirectoryEvent> readEvents() override;

    /// The inotify descriptor, readable while reports wait; -1 while it is not set up.
    int fd() const { return descriptor; }

private:
    bool triedSetUp = false;
    int descriptor = -1;
};

} // namespace vexlin

#endif
