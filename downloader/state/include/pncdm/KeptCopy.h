// An earlier file of a book that a placement replaces, kept whole until the
// download that replaced it has ended: a second hard link of the same file
// beside it, under a name of this service's own ("." + name + ".kept-" +
// six letters or digits), so no data is copied and the path never names
// less than a whole file. Where the file system has no hard links (or no
// more for this file), the kept name holds a flushed copy instead. An ERROR ending puts it back over the path; any
// other ending discards it. A kill leaves it for the start-up sweep, which
// removes it: the file in place then stays as the placement left it.
// Each operation works on the named files only; none throws. Any thread.
#ifndef PNCDM_KEPTCOPY_H
#define PNCDM_KEPTCOPY_H

#include <string>

namespace pncdm {

struct KeptCopy {
    std::string path;  // where the earlier file was, and its replacement is
    std::string kept;  // the earlier file's name of its own

    // What a kept name holds between the file's own name and the six
    // characters that make it unique.
    static const char kMarker[];

    // Links the file (or link) at `path` to a new kept name in the same
    // folder, or copies a regular file there where links are refused, and
    // fills `copy`. False, with errno set and nothing made, when neither can
    // be made (no room for a name or a copy): the caller must then not
    // replace the file.
    static bool Make(const std::string& path, KeptCopy& copy);

    // Renames the kept file over `path`, so the earlier file is there again
    // and the kept name gone. False (logged) when that fails: both names
    // stay as they were. The caller flushes the folder.
    bool PutBack() const;

    // Removes the kept name; the file at `path` stays. True also when the
    // kept name is already gone; false (logged) when it cannot be removed.
    bool Discard() const;
};

}  // namespace pncdm

#endif  // PNCDM_KEPTCOPY_H
