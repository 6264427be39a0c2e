#include "update/stored_name.h"

#include <cstddef>

#include "text/ascii_case.h"

namespace vexlin {

std::string storedNameOf(std::string_view typedName) {
    const std::string_view firstTwelve = typedName.substr(0, 12);
    // The extension is the end of the typed text, not what follows its dot, so only a name typed
    // as a base, a dot and three characters can find its file.
    const std::size_t extensionLength = firstTwelve.size() < 3 ? firstTwelve.size() : 3;
    const std::string extension(firstTwelve.substr(firstTwelve.size() - extensionLength));
    std::string base(typedName.substr(0, 8));
    base.resize(8, ' ');
    const std::size_t lastDot = base.rfind('.');
    if (lastDot != std::string::npos) {
        base.replace(lastDot, base.size() - lastDot, base.size() - lastDot, ' ');
    }
    return upperCased(base) + "." + upperCased(extension);
}

} // namespace vexlin
