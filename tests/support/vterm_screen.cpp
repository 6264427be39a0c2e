#include "support/vterm_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

extern char** environ;

namespace vexlin {

namespace {

using Clock = std::chrono::steady_clock;

/// How long one poll of the pseudo-terminal lasts at most, so conditions are checked often.
constexpr std::chrono::milliseconds pollSlice{50};
/// After the child has ended, output that stays away this long is taken as all there is (a
/// grandchild may still hold the terminal open, so the hang-up alone cannot be relied on).
constexpr std::chrono::milliseconds drainQuiet{200};
/// The longest the output of an ended child is read.
constexpr std::chrono::milliseconds drainLimit{3000};

/// The PC colour number of each ANSI colour index 0..7.
constexpr std::array<int, 8> pcColorOfAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

/// The milliseconds left until deadline, never negative and at most slice.
int pollMilliseconds(Clock::time_point deadline, std::chrono::milliseconds slice) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
        return 0;
    }
    return static_cast<int>(std::min(left, slice).count());
}

/// Appends a code point in UTF-8.
void appendUtf8(std::string& text, std::uint32_t codePoint) {
    if (codePoint < 0x80) {
        text += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        text += static_cast<char>(0xC0 | (codePoint >> 6));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        text += static_cast<char>(0xE0 | (codePoint >> 12));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (codePoint >> 18));
        text += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

/// True when an environment entry ("NAME=value") has the given name.
bool environmentNameIs(const char* entry, std::string_view name) {
    return std::strncmp(entry, name.data(), name.size()) == 0 && entry[name.size()] == '=';
}

} // namespace

struct TerminalRun::Callbacks {
    /// Follows the cursor's visibility.
    static int setTermProp(VTermProp property, VTermValue* value, void* user) {
        if (property == VTERM_PROP_CURSORVISIBLE) {
            static_cast<TerminalRun*>(user)->cursorShown = value->boolean != 0;
        }
        return 1;
    }
    /// Counts the bell.
    static int bell(void* user) {
        ++static_cast<TerminalRun*>(user)->bells;
        return 1;
    }
    /// Sends the emulator's answers to queries (cursor position, device attributes) back to the
    /// child, as a terminal does.
    static void output(const char* bytes, std::size_t length, void* user) {
        const int fd = static_cast<TerminalRun*>(user)->masterFd;
        while (length > 0 && fd >= 0) {
            const ssize_t written = ::write(fd, bytes, length);
            if (written <= 0) {
                return;
            }
            bytes += written;
            length -= static_cast<std::size_t>(written);
        }
    }
    /// The table handed to the emulator.
    static const VTermScreenCallbacks screenCallbacks;
};

const VTermScreenCallbacks TerminalRun::Callbacks::screenCallbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = &TerminalRun::Callbacks::setTermProp,
    .bell = &TerminalRun::Callbacks::bell,
    .resize = nullptr,
    .sb_pushline = nullptr,
    .sb_popline = nullptr,
};

TerminalRun::TerminalRun(std::string program, std::vector<std::string> arguments,
                         std::string workingDirectory,
                         std::vector<EnvironmentEntry> extraEnvironment) {
    terminal = vterm_new(rows, columns);
    vterm_set_utf8(terminal, 1);
    vterm_output_set_callback(terminal, &Callbacks::output, this);
    screen = vterm_obtain_screen(terminal);
    vterm_screen_set_callbacks(screen, &Callbacks::screenCallbacks, this);
    vterm_screen_reset(screen, 1);

    // Everything the child needs is built before the fork: after it only async-signal-safe calls
    // are allowed.
    std::vector<std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        bool replaced = environmentNameIs(*entry, "TERM") || environmentNameIs(*entry, "LANG") ||
                        environmentNameIs(*entry, "LC_ALL") ||
                        environmentNameIs(*entry, "LC_CTYPE");
        for (const EnvironmentEntry& extra : extraEnvironment) {
            replaced = replaced || environmentNameIs(*entry, extra.first);
        }
        if (!replaced) {
            environment.emplace_back(*entry);
        }
    }
    const bool extraTerm = std::any_of(extraEnvironment.begin(), extraEnvironment.end(),
                                       [](const EnvironmentEntry& e) { return e.first == "TERM"; });
    const bool extraLang = std::any_of(extraEnvironment.begin(), extraEnvironment.end(),
                                       [](const EnvironmentEntry& e) { return e.first == "LANG"; });
    if (!extraTerm) {
        environment.emplace_back("TERM=xterm");
    }
    if (!extraLang) {
        environment.emplace_back("LANG=C.UTF-8");
    }
    for (const EnvironmentEntry& extra : extraEnvironment) {
        environment.push_back(extra.first + "=" + extra.second);
    }
    std::vector<char*> environmentPointers;
    for (std::string& entry : environment) {
        environmentPointers.push_back(entry.data());
    }
    environmentPointers.push_back(nullptr);

    std::vector<char*> argumentPointers;
    argumentPointers.push_back(program.data());
    for (std::string& argument : arguments) {
        argumentPointers.push_back(argument.data());
    }
    argumentPointers.push_back(nullptr);

    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    int fd = -1;
    const pid_t pid = ::forkpty(&fd, nullptr, nullptr, &size);
    if (pid < 0) {
        ADD_FAILURE() << "forkpty failed: " << std::strerror(errno);
        exited = true;
        drained = true;
        return;
    }
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGCHLD}) {
            sigaction(signalNumber, &standard, nullptr);
        }
        if (::chdir(workingDirectory.c_str()) != 0) {
            constexpr char message[] = "TerminalRun: cannot enter the working directory\r\n";
            [[maybe_unused]] const ssize_t ignored = ::write(2, message, sizeof message - 1);
            ::_exit(126);
        }
        ::close_range(3, ~0U, 0);
        ::execve(program.c_str(), argumentPointers.data(), environmentPointers.data());
        constexpr char message[] = "TerminalRun: cannot start the program\r\n";
        [[maybe_unused]] const ssize_t ignored = ::write(2, message, sizeof message - 1);
        ::_exit(127);
    }
    childId = pid;
    masterFd = fd;
    ::fcntl(masterFd, F_SETFL, ::fcntl(masterFd, F_GETFL) | O_NONBLOCK);
    ::fcntl(masterFd, F_SETFD, FD_CLOEXEC);
}

TerminalRun::~TerminalRun() {
    if (childId > 0 && !exited) {
        ::kill(childId, SIGKILL);
        int status = 0;
        while (::waitpid(childId, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (masterFd >= 0) {
        ::close(masterFd);
    }
    vterm_free(terminal);
}

void TerminalRun::feed(const char* bytes, std::size_t length) {
    outputBytes.append(bytes, length);
    vterm_input_write(terminal, bytes, length);
}

bool TerminalRun::readFor(std::chrono::milliseconds limit) {
    if (masterFd < 0) {
        return false;
    }
    pollfd entry{masterFd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(limit.count()));
    if (ready <= 0) {
        return true;
    }
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t count = ::read(masterFd, buffer.data(), buffer.size());
        if (count > 0) {
            feed(buffer.data(), static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        }
        // End of file or EIO: nobody holds the terminal's other side any more.
        ::close(masterFd);
        masterFd = -1;
        return false;
    }
}

bool TerminalRun::reap() {
    if (exited) {
        return true;
    }
    if (childId <= 0) {
        return false;
    }
    int status = 0;
    const pid_t result = ::waitpid(childId, &status, WNOHANG);
    if (result != childId) {
        return false;
    }
    exited = true;
    if (WIFEXITED(status)) {
        exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        exitCode = 128 + WTERMSIG(status);
    }
    const Clock::time_point limit = Clock::now() + drainLimit;
    Clock::time_point lastData = Clock::now();
    while (masterFd >= 0 && Clock::now() < limit && Clock::now() - lastData < drainQuiet) {
        const std::size_t before = outputBytes.size();
        if (!readFor(pollSlice)) {
            break;
        }
        if (outputBytes.size() != before) {
            lastData = Clock::now();
        }
    }
    drained = true;
    return true;
}

void TerminalRun::pump() {
    if (!exited) {
        readFor(std::chrono::milliseconds{0});
        reap();
    }
}

bool TerminalRun::waitUntil(const std::function<bool()>& condition,
                            std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        if (condition()) {
            return true;
        }
        if (exited && drained) {
            return false;
        }
        const int slice = pollMilliseconds(deadline, pollSlice);
        if (slice <= 0) {
            return false;
        }
        if (masterFd >= 0) {
            readFor(std::chrono::milliseconds{slice});
        } else {
            ::poll(nullptr, 0, slice);
        }
        reap();
    }
}

bool TerminalRun::waitForText(std::string_view text, std::chrono::milliseconds timeout) {
    return waitUntil(
        [this, text] {
            for (int row = 1; row <= rows; ++row) {
                if (rowText(row).find(text) != std::string::npos) {
                    return true;
                }
            }
            return false;
        },
        timeout);
}

int TerminalRun::waitForExit(std::chrono::milliseconds timeout) {
    waitUntil([this] { return exited && drained; }, timeout);
    return exited ? exitCode : -1;
}

void TerminalRun::type(std::string_view keys) {
    const Clock::time_point deadline = Clock::now() + defaultTimeout;
    while (!keys.empty()) {
        if (masterFd < 0) {
            ADD_FAILURE() << "TerminalRun: the terminal is closed, keys not sent";
            return;
        }
        const int slice = pollMilliseconds(deadline, pollSlice);
        if (slice <= 0) {
            ADD_FAILURE() << "TerminalRun: timed out sending keys";
            return;
        }
        pollfd entry{masterFd, POLLIN | POLLOUT, 0};
        if (::poll(&entry, 1, slice) <= 0) {
            continue;
        }
        // The echo of what is typed comes back at once; reading it keeps both directions moving.
        if ((entry.revents & (POLLIN | POLLHUP)) != 0 && !readFor(std::chrono::milliseconds{0})) {
            continue;
        }
        if ((entry.revents & POLLOUT) != 0) {
            const ssize_t written = ::write(masterFd, keys.data(), keys.size());
            if (written > 0) {
                keys.remove_prefix(static_cast<std::size_t>(written));
            }
        }
    }
}

void TerminalRun::sendSignal(int signalNumber) {
    if (childId > 0 && !exited) {
        ::kill(childId, signalNumber);
    }
}

namespace {

/// The emulator's cell at column, row (1-based).
VTermScreenCell cellAt(VTermScreen* screen, int column, int row) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
    return cell;
}

/// True when column, row (1-based) lies on the screen.
bool insideScreen(int column, int row) {
    return column >= 1 && column <= TerminalRun::columns && row >= 1 && row <= TerminalRun::rows;
}

} // namespace

std::string TerminalRun::textAt(int column, int row, int length) const {
    std::string text;
    for (int at = column; at < column + length; ++at) {
        if (!insideScreen(at, row)) {
            break;
        }
        const VTermScreenCell cell = cellAt(screen, at, row);
        if (cell.chars[0] == 0) {
            text += ' ';
        } else {
            for (std::size_t i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
                appendUtf8(text, cell.chars[i]);
            }
        }
        if (cell.width > 1) {
            at += cell.width - 1;
        }
    }
    return text;
}

std::string TerminalRun::rowText(int row) const {
    std::string text = textAt(1, row, columns);
    const std::size_t end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

std::string TerminalRun::screenText() const {
    std::string text;
    for (int row = 1; row <= rows; ++row) {
        text += rowText(row);
        text += '\n';
    }
    return text;
}

int TerminalRun::colorAt(int column, int row) const {
    if (!insideScreen(column, row)) {
        return -2;
    }
    const VTermScreenCell cell = cellAt(screen, column, row);
    if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) {
        return -1;
    }
    if (!VTERM_COLOR_IS_INDEXED(&cell.fg) || cell.fg.indexed.idx >= 16) {
        return -2;
    }
    const int index = cell.fg.indexed.idx;
    return index < 8 ? pcColorOfAnsi[static_cast<std::size_t>(index)]
                     : 8 + pcColorOfAnsi[static_cast<std::size_t>(index - 8)];
}

int TerminalRun::cursorRow() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(terminal), &position);
    return position.row + 1;
}

int TerminalRun::cursorColumn() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(terminal), &position);
    return position.col + 1;
}

void expectPieces(const TerminalRun& run, int row, const std::vector<Piece>& pieces) {
    for (const Piece& piece : pieces) {
        SCOPED_TRACE(testing::Message() << "row " << row << " piece \"" << piece.text << "\"");
        // The terminal shows UTF-8: each character, not each byte, takes one cell.
        const int length =
            static_cast<int>(std::count_if(piece.text.begin(), piece.text.end(), [](char byte) {
                return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
            }));
        EXPECT_EQ(run.textAt(piece.column, row, length), piece.text);
        for (int column = piece.column; column < piece.column + length; ++column) {
            EXPECT_EQ(run.colorAt(column, row), piece.color) << "column " << column;
        }
    }
}

} // namespace vexlin
