// Receiver of the process monitor's memory events. The bus service
// subscribes to the five events named here and forwards each to the
// listener stored in memory_event_listener_.
#ifndef PNCDM_MEMORYEVENTLISTENER_H
#define PNCDM_MEMORYEVENTLISTENER_H

#include <memory>
#include <string>

namespace pncdm {

class MemoryEventListener {
public:
    // The event names the process monitor "com.tamsel.pmond" sends.
    static constexpr const char* PROCESS_TOO_LARGE = "processTooLarge";
    static constexpr const char* SYSTEM_MEMORY_LOW = "systemMemoryLow";
    static constexpr const char* SYSTEM_MEMORY_VERY_LOW = "systemMemoryVeryLow";
    static constexpr const char* SYSTEM_MEMORY_CRITICAL = "systemMemoryCritical";
    static constexpr const char* SYSTEM_MEMORY_NORMAL = "systemMemoryNormal";

    // Called on the bus client's dispatch thread with the event's name.
    virtual void OnMemoryEvent(const std::string& eventName) = 0;

protected:
    // Not virtual, and not public: listeners live in shared pointers made
    // for their own type, never deleted through this interface.
    ~MemoryEventListener() = default;
};

// The process-wide listener, empty until the bus service stores one. It is
// stored before the bus service subscribes to the events and never changed
// while events can arrive, so the dispatch thread reads it without a lock.
extern std::shared_ptr<MemoryEventListener> memory_event_listener_;

}  // namespace pncdm

#endif  // PNCDM_MEMORYEVENTLISTENER_H
