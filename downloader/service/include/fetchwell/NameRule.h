// The rule for names that other processes hand the download service and that
// later become one component of a path on the device (a book's key and type,
// an asset's id). Every door applies this one rule, so a name accepted at the
// bus is never refused, or misread, further on.
// Pure functions of their argument: safe from any thread.
#ifndef FETCHWELL_NAMERULE_H
#define FETCHWELL_NAMERULE_H

#include <string>

namespace fetchwell {

// False when `name` holds "/" or "\", or is exactly "." or "..": such a
// name would leave, or stand for, the folder it is put into. True for every
// other name, the empty one included (whether a name may be empty is the
// caller's rule).
bool IsSafeName(const std::string& name);

}  // namespace fetchwell

#endif  // FETCHWELL_NAMERULE_H
