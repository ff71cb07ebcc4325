// The file steps that the service's own records (a placement's kept names,
// the records of base paths in flight) take to outlive a kill.
#ifndef PNCDM_DURABLESTEPS_H
#define PNCDM_DURABLESTEPS_H

#include <string>

namespace pncdm {

// Renames `from` to `to` without replacing a file at `to`: 0, or -1 with
// errno (EEXIST when `to` is taken). On a file system without the kernel's
// flag, the check and the rename are two steps, which is safe only for
// names this process alone writes.
int RenameNoReplace(const std::string& from, const std::string& to);

// Flushes `folder`'s entries (a rename or a removal in it) to the device.
// False with errno when it cannot be opened or flushed.
bool SyncFolder(const std::string& folder);

}  // namespace pncdm

#endif  // PNCDM_DURABLESTEPS_H
