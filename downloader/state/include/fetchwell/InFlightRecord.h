// The record that a download may have files of this service's own under a
// book's base path (its transfers' files, its placement's mark, kept files
// and copies): one small file per download in a state folder of the
// service's own on the device, naming that base path, written whole and
// flushed before the download's first transfer is submitted, and removed
// once its end has settled its files. A start after a kill reads the
// records left and sweeps each base path they name as it sweeps the
// documents folder (LeftoverSweep::RemoveRecordedLeftovers): a book's base
// path is the request's, anywhere on the device, and is found, not guessed.
//
// One file per download, never shared: downloads run in parallel, several
// in one base path too, and none needs a count or a lock on another's
// record.
//
// A record is "inflight-" + six letters or digits, holding kHeader, a
// newline, the absolute base path, a newline, the identity of the folder
// at that path when the record was written (see Identity) and a newline;
// it is written as ".inflight-" + six + ".tmp" (a name no record takes),
// flushed, renamed into place without replacing anything, and the folder
// flushed. A record of an earlier version holds kOldHeader and the path
// only: it is read as one whose identity is unknown, and settled as such
// records were, wherever a folder stands at its path. Records live only
// from a download's start to its end, or to the next start after a kill,
// so such a record is met at most once, at the first start after an
// update of the service.
// Thread-safe; none throws.
#ifndef FETCHWELL_INFLIGHTRECORD_H
#define FETCHWELL_INFLIGHTRECORD_H

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace fetchwell {

class InFlightRecord {
public:
    // The first line of every record, and of an earlier version's.
    static const char kHeader[];
    static const char kOldHeader[];

    // Which folder stood at a base path: its store's device number and its
    // own inode number, as stat gives them ("<device> <inode>" in a
    // record). A record is settled only where the folder at its path has
    // them still: a store not mounted yet, the empty mount point in its
    // place, or another folder bound or made there has other numbers, and
    // the record waits for the store to come back.
    // Why these numbers: they need nothing written in the base path beyond
    // the download's own files, and they tell the cases above apart. The
    // device number of a store follows the device it is mounted from (the
    // internal partition, the card's slot), which a store brought back in
    // the same slot keeps; a store that comes back under another number
    // keeps its record waiting and its files as they are, never touched by
    // guess. Where the file system makes its inode numbers up as it reads
    // its folders (FAT, exFAT: a folder's number changes across mounts and
    // even while mounted), only the device is compared: another folder
    // made at the same path on the same store is then taken for the one
    // recorded, which a sweep of only the service's own names tolerates.
    struct Identity {
        bool known = false;  // false for a record of an earlier version
        dev_t device = 0;
        ino_t inode = 0;
    };
    // Whether the folder whose stat and statfs type are `now` and `fsType`
    // is the one `recorded`; true for an unknown identity.
    static bool SameFolder(const Identity& recorded, const struct stat& now, long fsType);
    // Whether the folder at `path` stands as `recorded` (a folder, and
    // SameFolder); false when there is none.
    static bool StandsAsRecorded(const std::string& path, const Identity& recorded);

    // The state folder of the records: the device's, unless SetFolder
    // named another.
    static std::string Folder();
    // Names the folder that Folder() returns from now on, process-wide;
    // empty gives the device's back. For a test program that runs
    // downloads in its own process: their records then stay out of the
    // folder whose base paths the service's start sweeps. Set it before
    // any download starts.
    static void SetFolder(const std::string& folder);

    // Writes a record of `basePath` (made absolute against the working
    // folder) and of the identity of the folder there (unknown when there
    // is none yet) in `folder`, which is made when missing. Returns the record's
    // path; empty (logged) when it cannot be written whole and flushed, and
    // then nothing of it is left.
    static std::string Write(const std::string& folder, const std::string& basePath);

    // Removes the record at `record` and flushes its folder. True when it
    // is gone, also when it was never there or `record` is empty; false
    // (logged) otherwise.
    static bool Remove(const std::string& record);

    // The base path that `text`, a record's whole content, names; false
    // when the text is not a record (no header, no absolute path, anything
    // more).
    static bool Parse(const std::string& text, std::string& basePath);
    // The same, with the folder's identity (unknown in a record of an
    // earlier version).
    static bool Parse(const std::string& text, std::string& basePath, Identity& identity);

    // Whether `name` is a record's name, or the name of one being written.
    static bool IsRecordName(const std::string& name);
    static bool IsPendingName(const std::string& name);
};

}  // namespace fetchwell

#endif  // FETCHWELL_INFLIGHTRECORD_H
