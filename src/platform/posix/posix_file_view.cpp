#include "platform/posix/posix_file_view.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace vexlin {

namespace {

/// A mapping that the SIGBUS handler repairs: its address range, and whether it had to.
struct GuardedRange {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> repaired{false};
};

// Everything the handler reads lives in static storage and is read through atomics, so the
// handler needs neither allocation nor locks. A run maps one listing at a time; a few places
// leave room for more, and a view that finds none is a copy instead (see viewWholeFile).
constexpr std::size_t guardedRangeCount = 4;
std::array<GuardedRange, guardedRangeCount> guardedRanges;
std::uintptr_t pageBytes = 4096;
struct sigaction previousBusAction {};
std::once_flag busHandlerInstalled;

static_assert(std::atomic<std::uintptr_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

/// SIGBUS: an access to a page of a guarded mapping that the file no longer has. The pages from
/// there to the mapping's end are replaced by zero pages, and the faulting read runs again and
/// finds zeros. Any other SIGBUS gets the action that was in place before, which the faulting
/// instruction, run again, then meets. Async-signal-safe: mmap and sigaction are plain system
/// calls.
void repairMapping(int /*signalNumber*/, siginfo_t* info, void* /*context*/) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (GuardedRange& range : guardedRanges) {
        const std::uintptr_t begin = range.begin.load();
        const std::uintptr_t end = range.end.load();
        if (begin == 0 || address < begin || address >= end) {
            continue;
        }
        const std::uintptr_t page = address & ~(pageBytes - 1);
        if (mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            range.repaired.store(true);
            return;
        }
        break;
    }
    sigaction(SIGBUS, &previousBusAction, nullptr);
}

void installBusHandler() {
    std::call_once(busHandlerInstalled, [] {
        pageBytes = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = repairMapping;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &previousBusAction);
    });
}

/// What tells the file's state apart: its size and its modification and change times.
struct FileState {
    off_t size = 0;
    timespec modified{};
    timespec changed{};
};

FileState stateOf(const struct stat& status) {
    return FileState{status.st_size, status.st_mtim, status.st_ctim};
}

bool sameState(const FileState& a, const FileState& b) {
    return a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec && a.changed.tv_sec == b.changed.tv_sec &&
           a.changed.tv_nsec == b.changed.tv_nsec;
}

/// A file mapped whole for reading, its descriptor kept open for copies from it.
class MappedFileView final : public FileView {
public:
    MappedFileView(int openFd, const struct stat& status) : fd(openFd), opened(stateOf(status)) {}
    ~MappedFileView() override {
        if (range != nullptr) {
            range->begin.store(0);
            range->end.store(0);
        }
        if (base != nullptr) {
            munmap(base, mappedBytes);
        }
        close(fd);
    }
    MappedFileView(const MappedFileView&) = delete;
    MappedFileView& operator=(const MappedFileView&) = delete;

    /// Maps the file's bytes of its size at open; false (errno set) when it cannot be.
    bool map() {
        const auto sizeBytes = static_cast<std::size_t>(opened.size);
        if (sizeBytes == 0) {
            return true;
        }
        for (GuardedRange& candidate : guardedRanges) {
            if (candidate.begin.load() == 0) {
                range = &candidate;
                break;
            }
        }
        if (range == nullptr) {
            errno = EMFILE;
            return false;
        }
        installBusHandler();
        mappedBytes = (sizeBytes + pageBytes - 1) / pageBytes * pageBytes;
        // MAP_POPULATE maps the pages the system holds in one call instead of a fault each.
        void* mapped = mmap(nullptr, mappedBytes, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (mapped == MAP_FAILED) {
            range = nullptr;
            return false;
        }
        base = mapped;
        length = sizeBytes;
        range->repaired.store(false);
        range->end.store(reinterpret_cast<std::uintptr_t>(base) + mappedBytes);
        range->begin.store(reinterpret_cast<std::uintptr_t>(base));
        return true;
    }

    std::string_view bytes() const override { return {static_cast<const char*>(base), length}; }

    bool unchangedSinceOpen() const override {
        if (range != nullptr && range->repaired.load()) {
            return false;
        }
        struct stat status {};
        return fstat(fd, &status) == 0 && sameState(stateOf(status), opened);
    }

    int descriptor() const { return fd; }

private:
    int fd = -1;
    FileState opened;
    void* base = nullptr;
    std::size_t mappedBytes = 0;
    std::size_t length = 0;
    GuardedRange* range = nullptr;
};

} // namespace

std::unique_ptr<FileView> mapFileView(int fd, const struct stat& status) {
    auto view = std::make_unique<MappedFileView>(fd, status);
    if (!view->map()) {
        const int error = errno;
        view.reset();
        errno = error;
        return nullptr;
    }
    return view;
}

int fileViewDescriptor(const FileBytes& bytes) {
    const auto* view = dynamic_cast<const MappedFileView*>(&bytes);
    return view != nullptr ? view->descriptor() : -1;
}

} // namespace vexlin
