#include "pncdm/MemoryEventListener.h"

namespace pncdm {

std::shared_ptr<MemoryEventListener> memory_event_listener_;

}  // namespace pncdm
