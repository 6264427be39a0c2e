#include "archive/archive_search.h"

#include <cstddef>
#include <utility>

#include "text/ascii_case.h"

namespace vexlin {

DizRead dizFound(std::string memberName, std::string bytes) {
    return DizRead{DizOutcome::Found, std::move(bytes), std::move(memberName), {}};
}

DizRead dizAbsent(std::string memberName) {
    return DizRead{DizOutcome::Absent, {}, std::move(memberName), {}};
}

DizRead dizNeedsTool(std::string memberName) {
    return DizRead{DizOutcome::NeedsTool, {}, std::move(memberName), {}};
}

DizRead dizDamaged(std::string why, std::string memberName) {
    return DizRead{DizOutcome::Damaged, {}, std::move(memberName), std::move(why)};
}

bool isTopLevelDizName(std::string_view memberName) {
    constexpr std::string_view dizName = "FILE_ID.DIZ";
    if (memberName.size() != dizName.size()) {
        return false;
    }
    for (std::size_t i = 0; i < dizName.size(); ++i) {
        if (asciiUpper(memberName[i]) != dizName[i]) {
            return false;
        }
    }
    return true;
}

} // namespace vexlin
