#include "HeaderTable.h"

#include <mutex>

namespace ftm {

namespace {

// One scratch map for the whole process, as the daemon's callback walk needs
// somewhere to put entries; both live until the process exits so a late
// delivery thread never meets a destroyed one.
std::mutex& ScratchMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::map<std::string, std::string>& ScratchMap() {
    static auto* map = new std::map<std::string, std::string>;
    return *map;
}

void InsertIfAbsent(gpointer key, gpointer value, gpointer) {
    if (key == nullptr) {
        return;
    }
    ScratchMap().emplace(static_cast<const char*>(key), value ? static_cast<const char*>(value) : "");
}

}  // namespace

std::map<std::string, std::string> CopyHeaderTable(GHashTable* table) {
    std::lock_guard<std::mutex> lock(ScratchMutex());
    ScratchMap().clear();
    if (table != nullptr) {
        g_hash_table_foreach(table, InsertIfAbsent, nullptr);
    }
    return ScratchMap();
}

}  // namespace ftm
