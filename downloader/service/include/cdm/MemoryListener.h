// Receives the process monitor's memory events for the download manager.
// Stateless and thread-safe.
#ifndef CDM_MEMORYLISTENER_H
#define CDM_MEMORYLISTENER_H

#include <string>

#include "pncdm/MemoryEventListener.h"

namespace cdm {

class MemoryListener : public pncdm::MemoryEventListener {
public:
    // Logs the event; "processTooLarge" (exactly) sets the manager's
    // memory-pressure flag, every other event changes nothing.
    void OnMemoryEvent(const std::string& eventName) override;
    ~MemoryListener() = default;
};

}  // namespace cdm

#endif  // CDM_MEMORYLISTENER_H
