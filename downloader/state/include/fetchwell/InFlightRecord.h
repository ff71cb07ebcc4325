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
// newline, the absolute base path and a newline; it is written as
// ".inflight-" + six + ".tmp" (a name no record takes), flushed, renamed
// into place without replacing anything, and the folder flushed.
// Thread-safe; none throws.
#ifndef FETCHWELL_INFLIGHTRECORD_H
#define FETCHWELL_INFLIGHTRECORD_H

#include <string>

namespace fetchwell {

class InFlightRecord {
public:
    // The first line of every record.
    static const char kHeader[];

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
    // folder) in `folder`, which is made when missing. Returns the record's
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

    // Whether `name` is a record's name, or the name of one being written.
    static bool IsRecordName(const std::string& name);
    static bool IsPendingName(const std::string& name);
};

}  // namespace fetchwell

#endif  // FETCHWELL_INFLIGHTRECORD_H
