#pragma once

#include "pndk/core/Logger.h"
#include "pndk/db/KeyValueStorage.h"

#include <exception>

namespace psdk {
namespace presets {

// A store transaction begun here, if the store was not in one already, and
// ended by End() or, at the latest, when the object goes: an operation that
// returns early or meets an exception never leaves the store batching
// writes it will not end.
//
// Not thread-safe; lives on the stack of one operation.
class StoreTransaction {
public:
    explicit StoreTransaction(pndk::db::KeyValueStorage& store) : store_(store), began_(store.BeginTransaction()) {}
    ~StoreTransaction()
    {
        try {
            End();
        } catch (const std::exception& error) {
            pndk::core::Logger::Log(3, "StoreTransaction", "Ending a transaction failed: %s", error.what());
        }
    }

    StoreTransaction(const StoreTransaction&) = delete;
    StoreTransaction& operator=(const StoreTransaction&) = delete;

    // Whether this object began the transaction (and has not ended it).
    bool Began() const { return began_; }

    // Ends the transaction when this object began it; nothing otherwise.
    void End()
    {
        if (began_) {
            began_ = false;
            store_.EndTransaction();
        }
    }

private:
    pndk::db::KeyValueStorage& store_;
    bool began_;
};

} // namespace presets
} // namespace psdk
