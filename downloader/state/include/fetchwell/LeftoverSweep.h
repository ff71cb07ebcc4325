// What a download service that was killed mid-work leaves behind, in the
// places where it writes and nowhere else:
//   - in a book's base path (the documents folder, or the base path of any
//     request, which a record of the service's own names until the download
//     has ended: InFlightRecord): a transfer's file
//     ("<id>.temp_content"), the body a transfer was still receiving
//     ("<id>.temp_content.partial"), the copy a move across file systems
//     was writing beside the book file ("." + name + ".moving-XXXXXX"), the
//     earlier book file a placement kept until its download ended
//     ("." + name + ".kept-XXXXXX"), the record of a new name (a book file's
//     new name, or a file placed where nothing stood: "." + name +
//     ".new-XXXXXX") and the mark of a placement that had not finished
//     ("." + key + ".placing-XXXXXX");
//   - in a book's folder ("<name>.sdr") and in its "assets",
//     "assets/attachables" and "assets/opt_attachables" folders: such
//     copies, kept files and records beside the manifest, the annotations,
//     the voucher, the metadata and the attachables;
//   - in a book's folder: the download metadata being rewritten
//     ("AssetDownloadMetadata.meta.XXXXXX").
// A placement half done is settled before anything goes: every kept file
// whose six characters a mark names is put back over its name (the book is
// its earlier copy again), and so is one whose name holds nothing else (it
// is the only copy); any other kept file belongs to a placement that had
// finished, and goes. A book file whose placement gave it a new name (its
// extension changed), and a file a placement put where nothing stood, left
// a record of that name (KeptCopy::NewNameRecord): where its mark is there,
// the new name goes first and the earlier files come back; where it is not,
// the earlier file goes while the new name stands. A folder a placement
// made where nothing stood left such a record too: where its mark is
// there, the folder goes once the walk below it is done, when it is empty
// (one that holds anything else stays). The marks and those records go
// last, once what they called for is flushed.
// The sweep enters no other folder (a reader's own folders keep whatever
// they hold), follows no link and never leaves the swept base path's file
// system: a card or another store mounted below it is not ours to clean.
// A start sweeps the documents folder, then every base path recorded as
// having work in flight when the earlier run ended, where the folder
// recorded stands (InFlightRecord::Identity); a base path that is away, or
// another folder in its place, keeps its records and is left untouched
// until a start or a download finds it back. What an earlier run left of a
// book never undoes a later finished placement of it: a download of the
// book first settles the earlier run's unfinished placement of it.
// Stateless; the operations may be called from any thread.
#ifndef FETCHWELL_LEFTOVERSWEEP_H
#define FETCHWELL_LEFTOVERSWEEP_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace fetchwell {

class LeftoverSweep {
public:
    // The folder where books are placed: the device's documents folder.
    static std::string DocumentsFolder();
    // True when `folder` is the documents folder, however spelt.
    static bool IsDocumentsFolder(const std::string& folder);

    // Puts back the kept files named above, then removes every other
    // regular file of a shape named above from the places named above,
    // `folder` standing for the book's base path, and logs a line for each.
    // Links are neither followed nor removed; folders (but the empty ones
    // an unfinished placement made), files of other names or in other
    // places, and anything on another file system than `folder` stay.
    // Returns how many files were removed; 0 when `folder` is missing or
    // cannot be read (logged). Must only run while no download of this
    // process can be writing under `folder`.
    static std::size_t RemoveLeftovers(const std::string& folder);

    // For the records in `recordFolder` (InFlightRecord) that an earlier
    // run left: sweeps each base path they name with RemoveLeftovers, once
    // however many records name it, then removes those records. Only a
    // record whose folder stands as it was recorded is settled so: one
    // whose base path is missing, or holds another folder (a store away,
    // the empty mount point in its place), is kept and nothing there is
    // touched, said once per base path. A record being written when the
    // run ended (its download had begun nothing) is removed; a garbled one
    // is logged and removed, one of an earlier version (no identity) whose
    // base path is no longer a folder is dropped (logged), and a record
    // that cannot be read, or whose base path cannot be reached for another
    // reason than its absence, is logged and left for the next start.
    // Other files in the folder stay. Returns how many files the sweeps
    // removed; 0 when the folder is missing or cannot be read (logged).
    // Same condition as RemoveLeftovers, for every recorded base path.
    static std::size_t RemoveRecordedLeftovers(const std::string& recordFolder);

    // Before a download of the book `bookKey` writes anything under
    // `basePath`: when no other download of this process is between its
    // BeginDownload and EndDownload there, settles the records in
    // `recordFolder` whose folder is found back at `basePath`, as a start
    // would; in any case, settles an unfinished placement of this book
    // that an earlier run left there (its mark, the files it kept, the new
    // names it gave), and nothing else of the folder. Returns what to hand
    // to EndDownload once the download's end has settled its files.
    // Must not run while a download of the same book may be placing it.
    static std::uint64_t BeginDownload(const std::string& recordFolder, const std::string& basePath,
                                       const std::string& bookKey);
    static void EndDownload(std::uint64_t use);
};

}  // namespace fetchwell

#endif  // FETCHWELL_LEFTOVERSWEEP_H
