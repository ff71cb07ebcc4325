// What the user of the file transfer client implements to learn how each of
// its transfers goes.
#ifndef FTM_FILETRANSFERLISTENER_H
#define FTM_FILETRANSFERLISTENER_H

#include <memory>

#include "ftm/FileTransferStatus.h"

namespace ftm {

// Deliberately one virtual operation and no virtual destructor: the library
// never deletes a listener, it only shares it (the request, and each queued
// status until it is delivered, hold a shared pointer).
class FileTransferListener {
public:
    // Called with each status of a transfer on one of the process's few
    // delivery threads, in the order the daemon sent them; the statuses of
    // the transfers of one request group come one at a time. A listener
    // that blocks holds up its own group; other groups go on while a
    // delivery thread is free. Called once on
    // the enqueuing thread when the transfer cannot be enqueued. The status
    // is the listener's to keep. An exception thrown here is caught and
    // logged by the library.
    virtual void OnStatusUpdate(std::shared_ptr<FileTransferStatus> status) = 0;

protected:
    ~FileTransferListener() = default;
};

}  // namespace ftm

#endif  // FTM_FILETRANSFERLISTENER_H
