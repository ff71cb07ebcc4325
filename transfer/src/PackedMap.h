// Name-to-value maps kept as one text: a transfer's headers and client data
// live as long as the transfer, and a book may hold thousands of them, where
// a map costs a handful of allocations per entry.
#ifndef FTM_PACKEDMAP_H
#define FTM_PACKEDMAP_H

#include <map>
#include <string>

namespace ftm {

std::string PackMap(const std::map<std::string, std::string>& entries);
// Back to what PackMap was given.
std::map<std::string, std::string> UnpackMap(const std::string& packed);

}  // namespace ftm

#endif  // FTM_PACKEDMAP_H
