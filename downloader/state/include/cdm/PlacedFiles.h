// What one download made on disk, the earlier files it replaced, which
// assets it put in place, and whether a file the book needs failed to be put
// in place. Kept with the book's state manager across the finalisation runs
// and read by the undo of an ERROR or a cancel, which removes exactly the
// paths made and puts the replaced files back: what was in place before the
// download began stays. The mark of an unfinished placement lets a start
// after a kill put the replaced files back too, and the record of the
// download's base path (InFlightRecord) tells that start where to look. The
// download metadata records the assets. Thread-safe.
#ifndef CDM_PLACEDFILES_H
#define CDM_PLACEDFILES_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fetchwell/InFlightRecord.h"
#include "fetchwell/LeftoverSweep.h"
#include "pncdm/KeptCopy.h"

namespace cdm {

class PlacedFiles {
public:
    // Appends files and folders that were not there before (a replacer's
    // CreatedPaths), in the order they were made.
    void Add(const std::vector<std::string>& paths) {
        std::lock_guard<std::mutex> lock(mutex_);
        created_.insert(created_.end(), paths.begin(), paths.end());
    }
    std::vector<std::string> Created() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return created_;
    }

    // Appends the earlier files a replacer kept (its KeptCopies), in the
    // order replaced: an ERROR ending puts them back, any other ending
    // discards them.
    void AddKept(const std::vector<pncdm::KeptCopy>& copies) {
        std::lock_guard<std::mutex> lock(mutex_);
        kept_.insert(kept_.end(), copies.begin(), copies.end());
    }
    std::vector<pncdm::KeptCopy> Kept() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return kept_;
    }

    // The mark that this download's placement has not finished (made on
    // first use, for the book `bookKey`): every run's replacer keeps the
    // earlier files under its tail, and the download's end clears it.
    std::shared_ptr<pncdm::PlacementMark> Mark(const std::string& bookKey) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!mark_) {
            mark_ = std::make_shared<pncdm::PlacementMark>(bookKey);
        }
        return mark_;
    }

    // Notes an asset whose newly downloaded content this download put in
    // place (not one answered "not modified"): its validators are the ones
    // the book's download metadata must now hold.
    void AddAsset(const std::string& assetKey) {
        std::lock_guard<std::mutex> lock(mutex_);
        assets_.insert(assetKey);
    }
    std::set<std::string> Assets() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return assets_;
    }
    // Once an ERROR has put the earlier files back: none of this
    // download's validators belong to what is in place.
    void ForgetAssets() {
        std::lock_guard<std::mutex> lock(mutex_);
        assets_.clear();
    }

    // Set, never cleared, once the main book file or another Required file
    // could not be placed, or the folders of a placement not flushed: the
    // book cannot be opened and ends ERROR, and nothing more of it is put
    // in place.
    void SetBookFailed() {
        std::lock_guard<std::mutex> lock(mutex_);
        bookFailed_ = true;
    }
    bool IsBookFailed() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return bookFailed_;
    }

    // Records that this download of the book `bookKey` may leave files of
    // its own under `basePath` (InFlightRecord), once: before its first
    // transfer is submitted, after what earlier runs left there is settled
    // (LeftoverSweep::BeginDownload). False (logged) when the record cannot
    // be written; nothing may then be written under a base path that a
    // start does not sweep anyway. True when recorded before.
    bool RecordBasePath(const std::string& basePath, const std::string& bookKey) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!began_) {
            use_ = fetchwell::LeftoverSweep::BeginDownload(fetchwell::InFlightRecord::Folder(), basePath, bookKey);
            began_ = true;
        }
        if (record_.empty()) {
            record_ = fetchwell::InFlightRecord::Write(fetchwell::InFlightRecord::Folder(), basePath);
        }
        return !record_.empty();
    }

    // Once the download's end has settled its files: what a start would
    // still have to finish or undo keeps the record (a mark not cleared, an
    // earlier file not put back) for the next start; otherwise it goes.
    // Either way the download writes nothing more under its base path.
    void EndRecord() {
        std::lock_guard<std::mutex> lock(mutex_);
        EndUse();
        if (record_.empty() || unsettled_ || (mark_ && mark_->IsSet())) {
            return;
        }
        if (fetchwell::InFlightRecord::Remove(record_)) {
            record_.clear();
        }
    }
    // Keeps the record for the next start, whose sweep puts back what the
    // undo could not.
    void SetUnsettled() {
        std::lock_guard<std::mutex> lock(mutex_);
        unsettled_ = true;
    }

    PlacedFiles() = default;
    PlacedFiles(const PlacedFiles&) = delete;
    PlacedFiles& operator=(const PlacedFiles&) = delete;
    ~PlacedFiles() { EndUse(); }

private:
    void EndUse() {
        if (began_) {
            fetchwell::LeftoverSweep::EndDownload(use_);
            began_ = false;
        }
    }

    mutable std::mutex mutex_;
    std::vector<std::string> created_;
    std::vector<pncdm::KeptCopy> kept_;
    std::shared_ptr<pncdm::PlacementMark> mark_;
    std::set<std::string> assets_;
    bool bookFailed_ = false;
    // The record's path; empty while none is written.
    std::string record_;
    bool unsettled_ = false;
    // Between LeftoverSweep::BeginDownload and EndDownload.
    bool began_ = false;
    std::uint64_t use_ = 0;
};

}  // namespace cdm

#endif  // CDM_PLACEDFILES_H
