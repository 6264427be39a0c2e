#include "sync/description_cache.h"

#include <charconv>
#include <cstdio>
#include <functional>

namespace vexlin {

namespace {

/// The first line of a cache file: its form. The second holds the stamp.
constexpr std::string_view cacheHeading = "vexlin description cache 3\n";
constexpr std::string_view stampLabel = "stamp ";

/// Reads a whole number of type T and the blank or line end behind it from text at position.
template <typename T> bool readNumber(std::string_view text, std::size_t& position, T& value) {
    const char* const end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data() + position, end, value);
    if (error != std::errc() || next == end || (*next != ' ' && *next != '\n')) {
        return false;
    }
    position = static_cast<std::size_t>(next - text.data()) + 1;
    return true;
}

} // namespace

DescriptionCache::Key DescriptionCache::keyOf(const FileIdentity& archive, ArchiveKind kind) {
    return Key{archive.device,
               archive.inode,
               archive.sizeBytes,
               archive.modifiedNanoseconds,
               archive.changedNanoseconds,
               static_cast<int>(kind)};
}

const CachedDescription* DescriptionCache::find(const FileIdentity& archive,
                                                ArchiveKind kind) const {
    const auto found = descriptions.find(keyOf(archive, kind));
    return found != descriptions.end() ? &found->second : nullptr;
}

void DescriptionCache::keep(const FileIdentity& archive, ArchiveKind kind,
                            CachedDescription description) {
    descriptions.insert_or_assign(keyOf(archive, kind), std::move(description));
}

std::string DescriptionCache::serialized() const {
    // One record a line: the key's numbers, then "-" for the stored description or the length
    // of the DIZ's lines, which follow as bytes and a line end.
    std::string text(cacheHeading);
    text += stampLabel;
    text += stamp;
    text += '\n';
    text += std::to_string(layout.globalDigest) + ' ' + std::to_string(layout.headerLength) + ' ' +
            std::to_string(layout.entries.size()) + '\n';
    for (const EntryPlace& entry : layout.entries) {
        text += std::to_string(entry.digest) + ' ' + std::to_string(entry.offset) + ' ' +
                std::to_string(entry.length) + '\n';
    }
    for (const auto& [key, description] : descriptions) {
        const auto& [device, inode, size, modified, changed, kind] = key;
        text += std::to_string(device) + ' ' + std::to_string(inode) + ' ' + std::to_string(size) +
                ' ' + std::to_string(modified) + ' ' + std::to_string(changed) + ' ' +
                std::to_string(kind) + ' ';
        if (!description.dizLines) {
            text += "-\n";
            continue;
        }
        text += std::to_string(description.dizLines->size()) + '\n';
        text += *description.dizLines;
        text += '\n';
    }
    return text;
}

DescriptionCache DescriptionCache::parsed(std::string_view bytes) {
    DescriptionCache cache;
    if (!bytes.starts_with(cacheHeading)) {
        return cache;
    }
    const std::size_t stampEnd = bytes.find('\n', cacheHeading.size());
    if (bytes.substr(cacheHeading.size()).substr(0, stampLabel.size()) != stampLabel ||
        stampEnd == std::string_view::npos) {
        return cache;
    }
    const std::string stamp(bytes.substr(cacheHeading.size() + stampLabel.size(),
                                         stampEnd - cacheHeading.size() - stampLabel.size()));
    std::size_t position = stampEnd + 1;
    ListingLayout layout;
    std::size_t entryCount = 0;
    if (!readNumber(bytes, position, layout.globalDigest) ||
        !readNumber(bytes, position, layout.headerLength) ||
        !readNumber(bytes, position, entryCount) || entryCount > bytes.size()) {
        return cache;
    }
    layout.entries.resize(entryCount);
    for (EntryPlace& entry : layout.entries) {
        if (!readNumber(bytes, position, entry.digest) ||
            !readNumber(bytes, position, entry.offset) ||
            !readNumber(bytes, position, entry.length)) {
            return cache;
        }
    }
    while (position < bytes.size()) {
        FileIdentity identity;
        int kind = 0;
        if (!readNumber(bytes, position, identity.device) ||
            !readNumber(bytes, position, identity.inode) ||
            !readNumber(bytes, position, identity.sizeBytes) ||
            !readNumber(bytes, position, identity.modifiedNanoseconds) ||
            !readNumber(bytes, position, identity.changedNanoseconds) ||
            !readNumber(bytes, position, kind) || kind < 0 ||
            kind > static_cast<int>(ArchiveKind::Lha)) {
            return DescriptionCache();
        }
        CachedDescription description;
        if (bytes.substr(position, 2) == "-\n") {
            position += 2;
        } else {
            std::size_t length = 0;
            if (!readNumber(bytes, position, length) || length > bytes.size() - position ||
                bytes.size() - position - length < 1 || bytes[position + length] != '\n') {
                return DescriptionCache();
            }
            description.dizLines = std::string(bytes.substr(position, length));
            position += length + 1;
        }
        cache.keep(identity, static_cast<ArchiveKind>(kind), std::move(description));
    }
    cache.stamp = stamp;
    cache.layout = std::move(layout);
    return cache;
}

std::string DescriptionCache::stampIn(std::string_view bytes) {
    if (!bytes.starts_with(cacheHeading)) {
        return {};
    }
    const std::string_view rest = bytes.substr(cacheHeading.size());
    const std::size_t end = rest.find('\n');
    if (!rest.starts_with(stampLabel) || end == std::string_view::npos) {
        return {};
    }
    return std::string(rest.substr(stampLabel.size(), end - stampLabel.size()));
}

std::string descriptionCachePath(std::string_view cacheDirectory,
                                 std::string_view listingHostPath) {
    if (cacheDirectory.empty()) {
        return {};
    }
    char name[32] = {};
    std::snprintf(name, sizeof name, "%016zx", std::hash<std::string_view>{}(listingHostPath));
    return std::string(cacheDirectory) + "/vexlin/descriptions-" + name;
}

} // namespace vexlin
