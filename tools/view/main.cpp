// vexlin-view [--text | --html | --color=WHEN] LISTING: shows a listing on a terminal as the BBS
// would show it to a caller: the "|NN" colour switches become terminal colours and the code page
// 437 text becomes UTF-8; where the output is no terminal the colours are left out unless
// --color=always asks for them (--color=never leaves them out on a terminal too). --text writes
// the text without the colours, for an FTP area or a mail, and --html writes a web page of it. The
// listing is read and written a block at a time, so a listing of any size takes the same memory.

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix_file_io.h"
#include "view/html_renderer.h"
#include "view/listing_scanner.h"
#include "view/terminal_renderer.h"
#include "view/text_renderer.h"

namespace {

/// Reads an open file descriptor; owns it.
class DescriptorSource : public vexlin::ByteSource {
public:
    explicit DescriptorSource(int openFd) : fd(openFd) {}
    DescriptorSource(const DescriptorSource&) = delete;
    DescriptorSource& operator=(const DescriptorSource&) = delete;
    ~DescriptorSource() override { ::close(fd); }

    std::optional<std::size_t> read(char* buffer, std::size_t size) override {
        for (;;) {
            const ssize_t count = ::read(fd, buffer, size);
            if (count >= 0) {
                return static_cast<std::size_t>(count);
            }
            if (errno != EINTR) {
                return std::nullopt;
            }
        }
    }

private:
    int fd = -1;
};

/// Writes to standard output in pieces of up to 64 KiB; a failed write throws.
class StandardOutputSink : public vexlin::ByteSink {
public:
    StandardOutputSink() { buffer.reserve(capacity); }

    void write(std::string_view bytes) override {
        if (buffer.size() + bytes.size() > capacity) {
            flush();
        }
        if (bytes.size() >= capacity) {
            writeOut(bytes);
        } else {
            buffer.append(bytes);
        }
    }

    /// Writes out what is buffered.
    void flush() {
        writeOut(buffer);
        buffer.clear();
    }

private:
    static constexpr std::size_t capacity = 64 * 1024;

    static void writeOut(std::string_view bytes) {
        if (const int error = vexlin::writeAll(STDOUT_FILENO, bytes); error != 0) {
            throw std::system_error(error, std::generic_category(), "standard output");
        }
    }

    std::string buffer;
};

/// Reports a failure about path on standard error; the exit code 1.
int failure(const std::string& path, const std::string& reason) {
    std::cerr << "vexlin-view: " << path << ": " << reason << "\n";
    return 1;
}

/// What the listing is written as.
enum class OutputForm { Terminal, Text, Html };

/// When the terminal form has colours.
enum class ColorChoice { Auto, Always, Never };

/// What the command line asks for.
struct Request {
    OutputForm form = OutputForm::Terminal;
    ColorChoice color = ColorChoice::Auto;
    std::string path;
};

/// The request of the command line; empty when it is not one form option at most and exactly
/// one file. "--" ends the options, so a file whose name begins with "-" can be named.
std::optional<Request> parseCommandLine(int argc, char** argv) {
    Request request;
    bool formGiven = false;
    bool optionsEnded = false;
    bool pathGiven = false;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (argument == "--text" || argument == "--html")) {
            if (formGiven) {
                return std::nullopt;
            }
            formGiven = true;
            request.form = argument == "--text" ? OutputForm::Text : OutputForm::Html;
        } else if (!optionsEnded && argument.starts_with("--color=")) {
            const std::string_view choice = argument.substr(8);
            if (choice == "auto") {
                request.color = ColorChoice::Auto;
            } else if (choice == "always") {
                request.color = ColorChoice::Always;
            } else if (choice == "never") {
                request.color = ColorChoice::Never;
            } else {
                return std::nullopt;
            }
        } else if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
            return std::nullopt;
        } else {
            if (pathGiven) {
                return std::nullopt;
            }
            pathGiven = true;
            request.path = argument;
        }
    }
    if (!pathGiven) {
        return std::nullopt;
    }
    return request;
}

/// The renderer of form, writing to sink; a page is titled with the listing's file name.
std::unique_ptr<vexlin::ListingRenderer> rendererFor(OutputForm form, const std::string& path,
                                                     vexlin::ByteSink& sink) {
    switch (form) {
    case OutputForm::Text:
        return std::make_unique<vexlin::TextRenderer>(sink);
    case OutputForm::Html: {
        const std::size_t slash = path.find_last_of('/');
        return std::make_unique<vexlin::HtmlRenderer>(
            sink, slash == std::string::npos ? path : path.substr(slash + 1));
    }
    case OutputForm::Terminal:
        break;
    }
    return std::make_unique<vexlin::TerminalRenderer>(sink);
}

int viewListing(int argc, char** argv) {
    const std::optional<Request> request = parseCommandLine(argc, argv);
    if (!request) {
        std::cerr << "usage: vexlin-view [--text | --html | --color=auto|always|never] LISTING\n";
        return 2;
    }
    const std::string& path = request->path;
    // Without O_NONBLOCK the open of a FIFO would wait for a writer before it could be refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return failure(path, std::strerror(errno));
    }
    DescriptorSource source(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return failure(path, std::strerror(errno));
    }
    // A folder, a FIFO or a device such as /dev/zero is no listing, and a device may never end.
    if (S_ISDIR(status.st_mode)) {
        return failure(path, "is a folder, not a listing");
    }
    if (!S_ISREG(status.st_mode)) {
        return failure(path, "not a regular file");
    }
    StandardOutputSink sink;
    // The terminal form has its colours where they show: on a terminal, unless --color says.
    OutputForm form = request->form;
    if (form == OutputForm::Terminal &&
        (request->color == ColorChoice::Never ||
         (request->color == ColorChoice::Auto && isatty(STDOUT_FILENO) != 1))) {
        form = OutputForm::Text;
    }
    const std::unique_ptr<vexlin::ListingRenderer> renderer = rendererFor(form, path, sink);
    const bool readAll = vexlin::renderListing(source, *renderer);
    const int readError = errno;
    sink.flush();
    if (!readAll) {
        return failure(path, std::strerror(readError));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return viewListing(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "vexlin-view: " << error.what() << "\n";
    } catch (...) {
        std::cerr << "vexlin-view: unexpected failure\n";
    }
    return 1;
}
