#pragma once

#include <cstdint>
#include <string>

namespace aaMenuApp {
namespace aaMenuAppEnum {

// The menu's lifecycle vocabulary. The numbers are fixed.
enum class LifecycleState : int32_t {
    INIT = 1,
    IDLE = 2,
    AA_MENU_BACKGROUND = 3,
    AA_MENU_FOREGROUND = 4,
    SHUTDOWN = 5,
};

enum class LifecycleEvent : int32_t {
    INIT_FINISHED = 1,
    OPEN_BOOK_REQUEST = 2,
    OPEN_CHROME = 3,
    OPEN_AA_MENU = 4,
    CLOSE_AA_MENU = 5,
    CLOSE_BOOK_NOTIFY = 6,
    TERMINATION_SIGNAL = 7,
};

// When a handler list runs: on entering a state (the handler gets the state
// being left) or on leaving it (the handler gets the state about to be
// entered).
enum class LifecycleStateTransitionStage : int32_t {
    STATE_ENTERING = 0,
    STATE_LEAVING = 1,
};

// The enumerator's own name ("IDLE", "OPEN_AA_MENU"), as the transition log
// writes it; an empty string for a number outside the enumeration.
// Thread-safe: the tables are built before main runs and never change.
const std::string& lifecycleStateName(LifecycleState state);
const std::string& lifecycleEventName(LifecycleEvent event);

}  // namespace aaMenuAppEnum
}  // namespace aaMenuApp
