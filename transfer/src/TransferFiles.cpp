#include "TransferFiles.h"

#include <climits>
#include <cstdlib>

namespace ftm {

namespace {
const std::string kPartial = ".partial";
}  // namespace

std::string ResolveTransferPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == path.size() - 1) {
        return path;
    }
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved) == nullptr) {
        return path;
    }
    std::string result = resolved;
    if (result != "/") {
        result += '/';
    }
    return result + path.substr(slash == std::string::npos ? 0 : slash + 1);
}

bool TransferFilesMeet(const std::string& a, const std::string& b) {
    return a == b || a + kPartial == b || a == b + kPartial;
}

}  // namespace ftm
