// What a download service that was killed mid-work leaves behind: a
// transfer's file ("<id>.temp_content"), the body a transfer was still
// receiving ("<id>.temp_content.partial") and the copy a move across file
// systems was writing beside its destination ("." + name +
// ".moving-XXXXXX"). Nothing else in the system makes files of these
// shapes, so they are recognised by their names alone and removed at the
// next start, before any download can own one.
// Stateless; the operations may be called from any thread.
#ifndef FETCHWELL_LEFTOVERSWEEP_H
#define FETCHWELL_LEFTOVERSWEEP_H

#include <cstddef>
#include <string>

namespace fetchwell {

class LeftoverSweep {
public:
    // The folder where books are placed: the device's documents folder.
    static std::string DocumentsFolder();

    // True when `name` (one path component) is of a shape named above.
    static bool IsLeftoverName(const std::string& name);

    // Removes every regular file with a leftover name in `folder` and in
    // the folders below it, logging a line for each. Links are neither
    // followed nor removed; folders, and files of other names, stay.
    // Returns how many files were removed; 0 when `folder` is missing or
    // cannot be read (logged). Must only run while no download of this
    // process can be writing under `folder`.
    static std::size_t RemoveLeftovers(const std::string& folder);
};

}  // namespace fetchwell

#endif  // FETCHWELL_LEFTOVERSWEEP_H
