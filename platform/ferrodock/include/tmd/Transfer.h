#pragma once

namespace tmd {

// One transfer that the service took. The service owns it: the object stays
// valid for a while after the transfer is obliterated (see
// TransferServiceImpl::enqueue), and the caller never deletes it.
// Thread-safe: its id never changes.
class Transfer {
public:
    explicit Transfer(int id) : id_(id) {}
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Points at the transfer id (the first integer there); never null.
    virtual const int* getTransferId() const { return &id_; }
    virtual ~Transfer() = default;

private:
    int id_;
};

}  // namespace tmd
