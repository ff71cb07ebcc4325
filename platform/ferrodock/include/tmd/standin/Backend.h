#pragma once

#include <memory>

#include "tmd/Transfer.h"
#include "tmd/TransferModifyRequestDesc.h"
#include "tmd/TransferRequestDescImpl.h"

namespace tmd {
namespace standin {

// What a TransferServiceImpl hands its calls to. Operations have the meaning
// and thread rules of the TransferServiceImpl operation of the same name.
class Backend {
public:
    virtual ~Backend() = default;
    virtual int init() = 0;
    virtual Transfer* enqueue(const TransferRequestDescImpl& desc) = 0;
    virtual bool modify(const TransferModifyRequestDesc& desc) = 0;
    virtual bool reserved(int transferId) = 0;
    virtual bool obliterate(int transferId, bool removePartial) = 0;
};

// Sends every TransferServiceImpl, existing or made later, to `backend` from
// the next call on. Null goes back to each service's own download engine (the
// start-up state). Switch between tests, while no transfer runs: transfers of
// the previous backend are not carried over.
void useBackend(std::shared_ptr<Backend> backend);
// The backend selected with useBackend, or null for the engines.
std::shared_ptr<Backend> selectedBackend();

}  // namespace standin
}  // namespace tmd
