#include "listing/listing_name.h"

namespace vexlin {

std::string upperCased(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

std::string listingFilePath(const RunContext& context) {
    return context.system.listingPath() + context.config.outputName() + "." + context.argument(2);
}

std::string shownListingName(const RunContext& context) {
    return upperCased(context.config.outputName()) + "." + context.argument(2);
}

std::string listingStagingPath(const RunContext& context) {
    return context.system.listingPath() + context.argument(2) + ".TMP";
}

} // namespace vexlin
