#pragma once

#include <string>

namespace cdm {

// Reads `path` into `text` only when it is a regular file of a sane size (at
// most 16 MiB): a folder, a pipe or a huge file in its place must not stall
// or exhaust the worker. False, with `text` untouched, when it is missing or
// not such a file; with `followLinks` false a link in its place is refused
// too. A read that fails part way leaves what came before it.
bool ReadSmallFile(const std::string& path, bool followLinks, std::string& text);

}  // namespace cdm
