#include "platform/file_system.h"

#include <utility>

namespace vexlin {

namespace {

/// A copy of a file's bytes read whole, seen as a view: nothing can change it.
class CopiedView final : public FileView {
public:
    explicit CopiedView(std::unique_ptr<FileBytes> read) : copy(std::move(read)) {}
    std::string_view bytes() const override { return copy->bytes(); }
    bool unchangedSinceOpen() const override { return true; }

private:
    std::unique_ptr<FileBytes> copy;
};

} // namespace

void OutputFile::appendFrom(const FileBytes& source, std::size_t offset, std::size_t lengthBytes) {
    write(source.bytes().substr(offset, lengthBytes));
}

Result<std::unique_ptr<FileView>> FileSystem::viewWholeFile(std::string_view dosPath) {
    Result<std::unique_ptr<FileBytes>> read = readWholeFile(dosPath);
    if (!read) {
        return read.error();
    }
    return std::unique_ptr<FileView>(std::make_unique<CopiedView>(read.take()));
}

} // namespace vexlin
