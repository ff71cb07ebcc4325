#pragma once

#include "pndk/core/Logger.h"
#include "pndk/db/KeyValueStorage.h"
#include "pndk/db/KeyValueStorageLMSQLite.h"

#include <exception>
#include <functional>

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

// Runs `work`, which changes several records of `store`, as one change:
// the file gets all of it or none of it, also when the process dies
// meanwhile. When `work` throws or the store cannot write it (a full disk),
// the store holds again what it held before, in memory and file, and the
// exception passes on. Inside a transaction already open, `work` becomes
// part of it. On the thread that owns the store's changes.
inline void ChangeAsOne(pndk::db::KeyValueStorage& store, const std::function<void()>& work)
{
    // The library's stores are all in-memory SQLite stores; any other
    // store gets one batch.
    if (auto* lmsqlite = dynamic_cast<pndk::db::KeyValueStorageLMSQLite*>(&store)) {
        lmsqlite->Transaction([&work] {
            work();
            return true;
        });
        return;
    }
    StoreTransaction transaction(store);
    work();
}

} // namespace presets
} // namespace psdk
