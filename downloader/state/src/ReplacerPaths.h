// Path text helpers shared by the content replacer's sources.
// Pure functions of their arguments: safe from any thread.
#ifndef PNCDM_REPLACERPATHS_H
#define PNCDM_REPLACERPATHS_H

#include <cstddef>
#include <string>

namespace pncdm {

// The path up to, not including, its last "." (all of it without one).
inline std::string Stem(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(0, dot);
}

// Runs of "/" as one, no trailing "/" (except for the root itself), so that
// two spellings of one folder compare equal.
inline std::string NormaliseSlashes(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') {
            continue;
        }
        out += c;
    }
    if (out.size() > 1 && out.back() == '/') {
        out.pop_back();
    }
    return out;
}

}  // namespace pncdm

#endif  // PNCDM_REPLACERPATHS_H
