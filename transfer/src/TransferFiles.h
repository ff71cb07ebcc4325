// Which files a transfer writes: its path, and its path + ".partial" while
// the body arrives.
#ifndef FTM_TRANSFERFILES_H
#define FTM_TRANSFERFILES_H

#include <string>

namespace ftm {

// `path` with its folder resolved (links, "." and "..", repeated slashes),
// so that two spellings of one file compare equal; `path` unchanged when
// its folder cannot be resolved (a file that cannot be reached either).
std::string ResolveTransferPath(const std::string& path);

// Whether transfers to the two resolved paths would write or remove a
// common file.
bool TransferFilesMeet(const std::string& a, const std::string& b);

}  // namespace ftm

#endif  // FTM_TRANSFERFILES_H
