#ifndef VEXLIN_LISTING_MEMORY_OUTPUT_H
#define VEXLIN_LISTING_MEMORY_OUTPUT_H

#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace vexlin {

/// An output that collects its bytes in memory, for entries that are placed into a file later.
class MemoryOutput final : public OutputFile {
public:
    void write(std::string_view bytes) override { text.append(bytes); }
    Result<void> commit() override { return {}; }
    /// Everything written so far.
    const std::string& contents() const { return text; }

private:
    std::string text;
};

} // namespace vexlin

#endif
