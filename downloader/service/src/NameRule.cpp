#include "fetchwell/NameRule.h"

namespace fetchwell {

bool IsSafeName(const std::string& name) {
    // A backslash is refused too: peers may hand the name on to tools that
    // take it as a separator.
    return name.find_first_of("/\\") == std::string::npos && name != "." && name != "..";
}

}  // namespace fetchwell
