// One book's file layout on the device: where its book file, side ("sdr")
// folder, manifest, annotations, voucher, metadata and attachables land, the
// moves that put finished downloads there and the undo of a download that
// ended in ERROR or was cancelled. Every operation works only on files
// of this book under the base path; none throws. Made on the stack for one
// sequence of calls.
//
// A move works across file systems (on the device "/tmp" is RAM and the
// documents live on another one): when rename() cannot cross, the file is
// copied beside its destination, flushed, renamed over it and only then
// removed at its source, so the destination holds either the old file or
// the whole new one. The file a move replaces is kept under a name of its
// own (KeptCopies) until the download ends.
// Not thread-safe; replacers on different threads do not disturb each other,
// since each works through a helper of its own.
#ifndef PNCDM_CONTENTREPLACER_H
#define PNCDM_CONTENTREPLACER_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ftm/FileTransferRequest.h"
#include "ftm/FileTransferStatus.h"
#include "pncdm/KeptCopy.h"
#include "pncdm/ManifestAsset.h"

namespace pncdm {

class EinkContentReplacerHelper;

class ContentReplacer {
public:
    // Keeps copies of the three texts and makes this replacer's helper, which
    // also becomes the process-wide eink_content_replacer_helper.
    ContentReplacer(const std::string& cdeKey, const std::string& cdeType, const std::string& basePath);
    virtual ~ContentReplacer();
    // The helper points back at this object.
    ContentReplacer(const ContentReplacer&) = delete;
    ContentReplacer& operator=(const ContentReplacer&) = delete;

    // base + "/" + title + suffix with extension "sdr". With `create`, makes
    // the folder when missing; a failed creation is only logged.
    std::string GetSdrDirectoryPath(const std::string& title, bool create);

    // Moves the manifest file into the sdr folder as "<key>.mf" and sets
    // `sdrDirectory` to that folder. False when the client data has no
    // "title" (`sdrDirectory` unchanged) or the move fails (`sdrDirectory`
    // set, the manifest where it was).
    bool ReplaceManifest(ManifestAsset& manifest, std::string& sdrDirectory);

    // Moves one finished asset from the request's path to its place, which
    // the asset type, title, asset id and response media type decide;
    // replaces a file already there, and the main book file, where
    // ReplaceOtherNamesOfTheBook is on, also replaces the book's file under
    // its other names (another extension), which leave the folder with the
    // earlier file kept (KeptCopies). False, with the source where it was,
    // on a missing client-data key, an unknown asset type, an asset id that
    // names no single file, an unknown media type, an unreadable household
    // profile (annotations) or a failed move (its error line names the
    // source, the destination and the system's reason).
    bool ReplaceAsset(std::shared_ptr<ftm::FileTransferStatus> status,
                      std::shared_ptr<ftm::FileTransferRequest> request);

    // How PlaceAsset ended: the file is in place; it is not, because the
    // household profile that names an annotation file could not be read;
    // it is not, for any other reason.
    enum class Placement { Placed, NoProfile, Failed };
    // ReplaceAsset, telling an annotation left out for want of the household
    // profile apart from every other failure. The source stays where it was
    // unless Placed.
    Placement PlaceAsset(std::shared_ptr<ftm::FileTransferStatus> status,
                         std::shared_ptr<ftm::FileTransferRequest> request);

    // Whether placing the main book file (PAGORA_MAIN_BASE) also replaces
    // the same book's file under its other names (EinkContentReplacerHelper::
    // BookOfFileName): the book file under another extension. An image
    // (EinkContentReplacerHelper::IsImageExtension) and a file this
    // download placed are never among them. Off by default.
    void ReplaceOtherNamesOfTheBook(bool replace);

    // True when a regular file stands where ReplaceAsset would place this
    // asset (the same client-data keys), of `size` bytes when `size` is
    // positive. A name that the media type completes matches with any
    // extension. Makes nothing; false on a key, type or id ReplaceAsset
    // would refuse, or when the annotations' profile cannot be read.
    bool IsAssetInPlace(const std::map<std::string, std::string>& clientData, std::int64_t size);

    // Flushes every folder that a rename of this replacer wrote into since
    // the last call, with the folders above it up to the base path, so that
    // the placed names survive a power cut. False (each failure logged) when
    // a folder cannot be opened or flushed; the list is emptied either way.
    bool SyncPlacedFolders();

    // Called with each folder SyncPlacedFolders has flushed; empty (the
    // default) calls nothing. Process-wide, for tests to see which folders a
    // placement made durable; set it while no placement runs.
    using FolderFlushedHook = std::function<void(const std::string& folder)>;
    static void SetFolderFlushedHook(FolderFlushedHook hook);

    // Every file and folder this replacer made that was not there before
    // (a file it replaced is not one), in the order made. A folder stands
    // for its whole tree.
    const std::vector<std::string>& CreatedPaths() const;
    // The earlier files this replacer's moves replaced, each kept under a
    // name of its own beside its path (KeptCopy), in the order replaced
    // (a book file's other names before its own);
    // a path kept once stays kept once, however often it is replaced. A
    // move whose earlier file cannot be kept fails and replaces nothing.
    const std::vector<KeptCopy>& KeptCopies() const;
    // The mark of the download this replacer places files of: set before
    // the first earlier file is kept or file placed where nothing stood
    // (each such file recorded first, KeptCopy::NewNameRecord), and the
    // tail of every kept name and record. A replacer without one keeps
    // files under a tail of its own, unmarked, and records no new file.
    void SetPlacementMark(std::shared_ptr<PlacementMark> mark);
    // Adds `path` to CreatedPaths; the helper calls it for the folders it
    // makes.
    void NoteCreated(const std::string& path);
    // Under a mark, sets it and records that the folder `path` is made
    // where nothing stood (KeptCopy::NewNameRecord), before the helper makes
    // it: a start that finds the mark removes the folder when it is empty.
    // True without a mark; false (logged) when the mark or the record
    // cannot be made, and the folder is then not made.
    bool RecordNewFolder(const std::string& path);
    // Removes that record again, for a folder that could not be made.
    void ForgetNewFolder(const std::string& path);

    // Removes what a download made (the CreatedPaths of its replacers), the
    // latest first: a folder with its tree (links removed, never followed),
    // a file on its own. A path not strictly below the base path, or with a
    // "." or ".." part, is logged and left alone; a missing one is skipped.
    // What was in place before the download began is never among them.
    void RemoveCreated(const std::vector<std::string>& created);

    // Puts each kept earlier file back over its path, the latest first (a
    // book file's new name goes as its earlier one comes back), flushes the
    // folders and then removes the new names' records, so that a book a
    // download replaced files of is as it was before. True when all are back and flushed; false (each
    // failure logged, the rest still put back) otherwise. A copy not
    // strictly below the base path is logged and left alone.
    bool PutBackKept(const std::vector<KeptCopy>& copies);

    // Removes the kept names of the earlier files, then the new names'
    // records; the files now in place stay. Failures are logged; paths as
    // for PutBackKept.
    void DiscardKept(const std::vector<KeptCopy>& copies);

    // Removes the records that the files and folders among `created` were
    // placed or made where nothing stood (under this replacer's mark), once the mark is
    // gone: from then on a start keeps the files in place. Does nothing
    // without a mark; failures are logged; paths as for PutBackKept.
    void DiscardNewFileRecords(const std::vector<std::string>& created);

    // Removes each download path's ".temp_content" file, only when that name
    // lies directly in the base folder and is a plain file name; any other
    // path is logged and left alone. A missing file is not an error.
    void RemoveTempFiles(const std::vector<std::string>& downloadPaths);

    // Removes the downloaded manifest at `manifestPath` once the download
    // has ended without moving it into the book's folder, unless it lies
    // below the base path (an on-demand download reads the book's placed
    // manifest). True when it is gone or was left for that reason; false
    // (logged) when it cannot be removed.
    bool RemoveUnplacedManifest(const std::string& manifestPath);

    // Removes one file (never a folder). True when it is gone, also when it
    // was never there; false (logged) when it cannot be removed.
    bool RemoveFile(const std::string& path);

    // Undoes a download that ended in ERROR or was cancelled, under this
    // replacer's mark until its last step, so that a kill anywhere leaves
    // what the next start finishes: removes each download path's
    // ".temp_content" file (as RemoveTempFiles), puts back every earlier
    // file it replaced (as PutBackKept), removes what it placed where
    // nothing stood (as RemoveCreated) and flushes those folders, then
    // clears the mark and removes the new files' records (as
    // DiscardNewFileRecords). The book is then as before the download: its
    // earlier revision whole, or nothing for a first download. True when
    // every earlier file is back; failures are logged.
    bool UndoDownload(const std::vector<std::string>& downloadPaths, const std::vector<std::string>& created,
                      const std::vector<KeptCopy>& kept);
    // Removes `path` with everything below it, entry by entry; symbolic
    // links are removed as links, their targets stay. Failures are logged;
    // always true. An empty path does nothing.
    bool RemoveDirectoryTree(const std::string& path);

    // True when `path` is a folder (links followed).
    bool IsDirectory(const std::string& path);

    std::string GetCdeKey() const;
    std::string GetCdeType() const;
    std::string GetBasePath() const;

private:
    // True when `path` lies strictly below the base path with no "." or
    // ".." part; otherwise logs that it is not this book's.
    bool IsBelowBase(const std::string& path) const;
    void NotePlacedInto(const std::string& destination);
    // Moves `source` to `destination` (see the class comment), noting a
    // destination that was not there before, or keeping the file it
    // replaces; for a `bookFile`, the book's file under its other names
    // (OtherNamesOfTheBook) is kept too and leaves those names. False with
    // `source`, the destination and those names as they were and errno
    // telling why.
    bool MoveIntoPlace(const std::string& source, const std::string& destination, bool bookFile);
    // The regular files in `bookFile`'s folder that are the same book's
    // file under another name (EinkContentReplacerHelper::BookOfFileName),
    // images and this download's own files left out.
    std::vector<std::string> OtherNamesOfTheBook(const std::string& bookFile) const;

    std::string cdeKey;
    std::string cdeType;
    std::string basePath;
    std::shared_ptr<EinkContentReplacerHelper> helper;
    // Folders to flush, each once.
    std::vector<std::string> placedFolders;
    std::vector<std::string> created;
    std::vector<KeptCopy> kept;
    std::shared_ptr<PlacementMark> mark;
    // The end of kept names without a mark.
    std::string tail;
    bool replacesOtherNames = false;
};

}  // namespace pncdm

#endif  // PNCDM_CONTENTREPLACER_H
