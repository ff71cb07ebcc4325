// What the dispatch runs for a book whose overall status has a given value.
#ifndef CDM_CONTENTSTATECHANGELISTENER_H
#define CDM_CONTENTSTATECHANGELISTENER_H

#include <memory>

#include "ftm/FileTransferStatus.h"

namespace cdm {

class ContentStateManager;

// One operation and no virtual destructor: the registered listeners live
// until the process ends and are never deleted through this interface.
class ContentStateChangeListener {
public:
    // Called under the dispatch's lock with the report that caused the change
    // (empty for a cancel or the worker's failure record) and the book's
    // manager. May throw; the dispatch catches and logs it.
    virtual void OnStateChange(std::shared_ptr<ftm::FileTransferStatus> status, ContentStateManager* manager) = 0;

protected:
    ~ContentStateChangeListener() = default;
};

}  // namespace cdm

#endif  // CDM_CONTENTSTATECHANGELISTENER_H
