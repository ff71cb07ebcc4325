// Turns a book's finished downloads into a readable book on disk: moves the
// delivery manifest into the book's sdr folder once, records that folder as
// the book's final path, places every completed asset that is not yet in
// place (the main book file last) and asks the scanner to rescan a main
// book the server answered as not modified.
// Thread-safe: no state of its own; what must survive between runs lives in
// the book's state manager. Runs under the dispatch's lock.
#ifndef CDM_READYTOOPENSTATEHANDLER_H
#define CDM_READYTOOPENSTATEHANDLER_H

#include <memory>

#include "cdm/ContentStateChangeListener.h"

namespace cdm {

class ReadyToOpenStateHandler : public ContentStateChangeListener {
public:
    // `status` is not used and may be empty. Each completed transfer is
    // placed (or, answered 304, its download removed) in exactly one run and
    // marked even when that failed. A Required file (the book file among
    // them) that could not be placed, or placed folders not flushed, fail
    // the book: nothing more of it is placed, and it ends ERROR once its
    // status is final. Any other file that could not be placed, and an
    // annotation whose household profile cannot be read, is left out (the
    // file before it, and its recorded validators, stay). What each run
    // made, and each asset it placed, is added to the manager's
    // PlacedFiles. The earlier files replaced are kept under the tail of
    // the download's mark, which is set before the first is kept and, once
    // the status is final and the book not failed, cleared before the
    // status goes out. An exception of the file layout leaves here
    // with the asset in hand and the rest unmarked, for the next run.
    void OnStateChange(std::shared_ptr<ftm::FileTransferStatus> status, ContentStateManager* manager) override;

    // Settles the files of a download that has ended, once, from its
    // completion or from its cancel. ERROR and CANCEL: the download is
    // undone (pncdm::ContentReplacer::UndoDownload: the earlier files put
    // back, what it made and its ".temp_content" files removed, the mark
    // cleared last) and its placed assets forgotten, so the download
    // metadata records none of them. Any other ending: the download files
    // of finished transfers that were left out are removed, the mark is
    // cleared and then the kept earlier files removed. Failures are
    // logged; throws only what the state manager's accessors throw.
    static void EndPlacement(ContentStateManager& manager);
    ~ReadyToOpenStateHandler() = default;
};

}  // namespace cdm

#endif  // CDM_READYTOOPENSTATEHANDLER_H
