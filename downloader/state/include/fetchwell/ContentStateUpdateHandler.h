// The one dispatch of every change of a book's overall state: the listener
// registered for the book's new status (the ready-to-open finalisation), the
// "contentstatusevent" broadcast and, once the download has finished, the
// completion steps (todo report, download metadata, catalog update,
// retirement of the book's worker).
// Thread-safe: one process-wide instance; its lock runs the dispatches of
// all books one at a time. The last completion steps (catalog update and
// the worker's retirement) follow outside that lock, so a slow catalog
// holds up only the book whose end it is told; the todo report leaves on a
// sender of its own, so a slow todo service holds up no book.
#ifndef FETCHWELL_CONTENTSTATEUPDATEHANDLER_H
#define FETCHWELL_CONTENTSTATEUPDATEHANDLER_H

#include <map>
#include <memory>
#include <mutex>

#include "cdm/ContentStateChangeListener.h"
#include "cdm/ContentStatusEnum.h"
#include "ftm/FileTransferStatus.h"

namespace cdm {
class ContentStateManager;
}

class ContentStateUpdateHandler {
public:
    // The process-wide handler, made on first use from any thread; never
    // destroyed.
    static ContentStateUpdateHandler* GetInstance();

    // The dispatch. `status` may be empty. Nothing for a book a cancel has
    // taken over. Never throws: a failure of a step is logged and ends this
    // dispatch. Must not be called with the handler's lock held (that is,
    // from a listener).
    void HandleContentStateUpdate(std::shared_ptr<ftm::FileTransferStatus> status, cdm::ContentStateManager* manager);

    // The completion steps taken under the dispatch lock, run only by the
    // dispatch that found the download finished (IsCompleted): the todo
    // report to each of the book's todo items (ReportTodoOutcome, queued, so
    // it leaves after the lock and never waits on the todo service here) and
    // the metadata, which records
    // the assets placed anew, after the
    // book's files are settled (ReadyToOpenStateHandler::EndPlacement): an
    // ERROR or CANCEL ending undoes the download (the earlier files back,
    // the book's ".temp_content" files and what it made removed), any
    // other ending removes the kept earlier files and the download files
    // of the finished transfers left out.
    // The final status has gone out before: a kill between it and the
    // put-back leaves the download's placement mark, and the next start
    // puts the earlier files back. Never throws.
    void OnStateChange(std::shared_ptr<ftm::FileTransferStatus> status, cdm::ContentStateManager* manager);

    // The end of a book that a cancel took over (MarkCancelled): its one
    // final event (CANCEL, finished "1"), in turn with the dispatches, and
    // the todo report "ContentDownloadCancelled" to each of its todo items
    // (ReportTodoOutcome). Returns without waiting on the todo service. Never
    // throws.
    // Must not be called with the handler's lock held.
    void HandleCancellation(cdm::ContentStateManager* manager);

    ContentStateUpdateHandler(const ContentStateUpdateHandler&) = delete;
    ContentStateUpdateHandler& operator=(const ContentStateUpdateHandler&) = delete;

private:
    ContentStateUpdateHandler();
    // The dispatch under the lock; true when it found the download ended
    // (so the completion steps are its own). Never throws.
    bool Dispatch(std::shared_ptr<ftm::FileTransferStatus> status, cdm::ContentStateManager* manager);
    // The completion steps after the dispatch lock: the catalog update
    // (not for a CANCEL status) and the worker's retirement. Never throws.
    void Retire(cdm::ContentStateManager* manager);
    // Keeps a registration already made for `status`.
    void Register(cdm::ContentStatusEnum status, std::shared_ptr<cdm::ContentStateChangeListener> listener);

    std::map<cdm::ContentStatusEnum, std::shared_ptr<cdm::ContentStateChangeListener>> listeners_;
    std::mutex mutex_;
};

#endif  // FETCHWELL_CONTENTSTATEUPDATEHANDLER_H
