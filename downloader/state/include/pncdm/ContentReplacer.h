// One book's file layout on the device: where its book file, side ("sdr")
// folder, manifest, annotations, voucher, metadata and attachables land, the
// moves that put finished downloads there and the clean-up of a cancelled
// download. Every operation works only on files of this book under the base
// path; none throws. Made on the stack for one sequence of calls.
// Not thread-safe; replacers on different threads do not disturb each other,
// since each works through a helper of its own.
#ifndef PNCDM_CONTENTREPLACER_H
#define PNCDM_CONTENTREPLACER_H

#include <memory>
#include <string>
#include <vector>

#include "ftm/FileTransferRequest.h"
#include "ftm/FileTransferStatus.h"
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
    // "title" (`sdrDirectory` unchanged) or the rename fails (`sdrDirectory`
    // set, the manifest where it was).
    bool ReplaceManifest(ManifestAsset& manifest, std::string& sdrDirectory);

    // Moves one finished asset from the request's path to its place, which
    // the asset type, title, asset id and response media type decide;
    // replaces a file already there. False, with the source where it was,
    // on a missing client-data key, an unknown asset type, an asset id that
    // names no single file, an unknown media type, an unreadable household
    // profile (annotations) or a failed rename.
    bool ReplaceAsset(std::shared_ptr<ftm::FileTransferStatus> status,
                      std::shared_ptr<ftm::FileTransferRequest> request);

    // Flushes every folder that a rename of this replacer wrote into since
    // the last call, with the folders above it up to the base path, so that
    // the placed names survive a power cut. False (each failure logged) when
    // a folder cannot be opened or flushed; the list is emptied either way.
    bool SyncPlacedFolders();

    // Removes each download path's ".temp_content" file, only when that name
    // lies directly in the base folder and is a plain file name; any other
    // path is logged and left alone. A missing file is not an error.
    void RemoveTempFiles(const std::vector<std::string>& downloadPaths);

    // Removes one file; false when it cannot.
    bool RemoveFile(const std::string& path);

    // Removes what a cancelled download left: the sdr folder's tree (links
    // removed, never followed), the ".zvx" book file beside it, each
    // download path's ".temp_content" file and the manifest. Refuses (false,
    // nothing removed) an sdr path whose parent is not the base path or
    // whose name does not end in ".sdr". True otherwise, also when some of
    // the files were not there.
    bool CleanupCancelledDownload(std::string sdrDirectory, const std::string& manifestPath,
                                  const std::vector<std::string>& downloadPaths);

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
    void NotePlacedInto(const std::string& destination);

    std::string cdeKey;
    std::string cdeType;
    std::string basePath;
    std::shared_ptr<EinkContentReplacerHelper> helper;
    // Folders to flush, each once.
    std::vector<std::string> placedFolders;
};

}  // namespace pncdm

#endif  // PNCDM_CONTENTREPLACER_H
