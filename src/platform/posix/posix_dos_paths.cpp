#include "platform/posix/posix_dos_paths.h"

#include <climits>
#include <span>
#include <unistd.h>
#include <vector>

#include "platform/posix/posix_folder_names.h"

namespace vexlin {

namespace {

/// The most symbolic links followed from one name; a longer chain is taken for a loop.
constexpr int maxLinkHops = 40;

bool isSeparator(char character) {
    return character == '\\' || character == '/';
}

bool entryExists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

bool isDotComponent(std::string_view component) {
    return component == "." || component == "..";
}

/// The components of a DOS path in order, empty ones (from runs of separators) left out.
std::vector<std::string_view> dosComponents(std::string_view dosPath) {
    std::vector<std::string_view> components;
    std::size_t position = 0;
    while (position < dosPath.size()) {
        while (position < dosPath.size() && isSeparator(dosPath[position])) {
            ++position;
        }
        std::size_t end = position;
        while (end < dosPath.size() && !isSeparator(dosPath[end])) {
            ++end;
        }
        if (end == position) {
            break;
        }
        components.push_back(dosPath.substr(position, end - position));
        position = end;
    }
    return components;
}

/// The components joined as written: the host path when every one of them exists so.
std::string joinedAsWritten(bool absolute, std::span<const std::string_view> components) {
    // Appended in place, as joinHostPath would join them one by one: every archive of a listing
    // is opened by such a path.
    std::size_t joinedBytes = 1;
    for (const std::string_view component : components) {
        joinedBytes += component.size() + 1;
    }
    std::string result;
    result.reserve(joinedBytes);
    result = absolute ? "/" : "";
    for (const std::string_view component : components) {
        if (!result.empty() && result.back() != '/') {
            result += '/';
        }
        result += component;
    }
    return result;
}

} // namespace

std::string joinHostPath(const std::string& directory, std::string_view name) {
    if (directory.empty()) {
        return std::string(name);
    }
    if (directory.back() == '/') {
        return directory + std::string(name);
    }
    return directory + "/" + std::string(name);
}

std::string writtenHostPath(std::string_view dosPath) {
    std::string result = joinedAsWritten(isSeparator(dosPath.front()), dosComponents(dosPath));
    if (isSeparator(dosPath.back()) && result.back() != '/') {
        result += '/';
    }
    return result;
}

DosPathResolution resolveDosPath(FolderNames& folderNames, std::string_view dosPath) {
    if (dosPath.empty()) {
        return {};
    }
    const bool absolute = isSeparator(dosPath.front());
    const bool endsWithSeparator = isSeparator(dosPath.back());
    const std::vector<std::string_view> components = dosComponents(dosPath);
    const auto withEnd = [&](std::string result) {
        if (endsWithSeparator && result.back() != '/') {
            result += '/';
        }
        return result;
    };
    // When a path exists as written, so does every shorter path the component-wise lookup
    // would try, and the lookup keeps every component: one lstat stands for all of them. When
    // only the last component is missing, only that one needs the lookup.
    const std::string written = joinedAsWritten(absolute, components);
    struct stat status {};
    if (lstat(written.c_str(), &status) == 0) {
        DosPathResolution resolution{withEnd(written), std::nullopt};
        if (!endsWithSeparator) {
            resolution.status = status;
        }
        return resolution;
    }
    if (!components.empty()) {
        const std::span<const std::string_view> leading(components.data(), components.size() - 1);
        const std::string_view last = components.back();
        const std::string parent = joinedAsWritten(absolute, leading);
        // The path as written was just found missing, so of the last component only its
        // case-blind match is left to look for; a dot component is kept as it is.
        if (isDotComponent(last)) {
            if (leading.empty() || entryExists(parent)) {
                return {withEnd(written), std::nullopt};
            }
        } else {
            // A directory that opens by the leading components exists as written.
            const CaseBlindSearch search = folderNames.search(parent, last);
            if (search.read || leading.empty()) {
                return {withEnd(search.match ? joinHostPath(parent, *search.match) : written),
                        std::nullopt};
            }
        }
    }
    std::string result = absolute ? "/" : "";
    bool matching = true;
    for (const std::string_view asWritten : components) {
        std::string component(asWritten);
        if (matching && !isDotComponent(component)) {
            if (!entryExists(joinHostPath(result, component))) {
                if (std::optional<std::string> found =
                        folderNames.search(result, component).match) {
                    component = std::move(*found);
                } else {
                    matching = false;
                }
            }
        }
        result = joinHostPath(result, component);
    }
    return {withEnd(result), std::nullopt};
}

std::string hostParentOf(std::string_view hostPath) {
    while (hostPath.size() > 1 && hostPath.back() == '/') {
        hostPath.remove_suffix(1);
    }
    const std::size_t slash = hostPath.rfind('/');
    if (slash == std::string_view::npos) {
        return std::string();
    }
    return slash == 0 ? std::string("/") : std::string(hostPath.substr(0, slash));
}

std::string_view lastHostComponent(std::string_view hostPath) {
    const std::size_t slash = hostPath.rfind('/');
    return slash == std::string_view::npos ? hostPath : hostPath.substr(slash + 1);
}

std::optional<std::string> linkTargetOf(const std::string& hostPath) {
    struct stat status {};
    if (lstat(hostPath.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
        return std::nullopt;
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(hostPath.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
        return std::string();
    }
    target.resize(static_cast<std::size_t>(length));
    // A relative link counts from the folder that holds it.
    if (target.front() != '/') {
        target = joinHostPath(hostParentOf(hostPath), target);
    }
    return target;
}

std::optional<std::string> linkedFile(std::string hostPath) {
    for (int hop = 0; hop < maxLinkHops; ++hop) {
        std::optional<std::string> target = linkTargetOf(hostPath);
        if (!target) {
            return hostPath;
        }
        if (target->empty()) {
            return std::nullopt;
        }
        hostPath = std::move(*target);
    }
    return std::nullopt;
}

} // namespace vexlin
