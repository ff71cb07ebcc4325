#pragma once

#include <string>

namespace pncdm {

// Copies the regular file `source` to a new file beside `destination`
// (".<name>.moving-XXXXXX", a name the start-up sweep knows), flushes it and
// renames it over `destination`: a power cut leaves the old file or the
// whole new one, never a part. The source stays. The new file takes the
// source's mode where the file system keeps modes; one that refuses chmod
// (ENOSYS, EPERM, EOPNOTSUPP: FUSE mounts do) still gets the whole, flushed
// copy. False when any step fails, logged with the step and the errno of
// that very call, errno set to it and no file of its own left behind; a
// source that is not a regular file (a link, a folder) is refused. Any
// thread.
bool CopyIntoPlace(const std::string& source, const std::string& destination);

}  // namespace pncdm
