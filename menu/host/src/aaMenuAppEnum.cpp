#include "aaMenuApp/aaMenuAppEnum.h"

#include <unordered_map>

namespace aaMenuApp {
namespace aaMenuAppEnum {

namespace {

const std::string kUnknown;

// Built before main, so lookups from any thread see finished tables.
const std::unordered_map<LifecycleState, std::string> kStateNames = {
    {LifecycleState::INIT, "INIT"},
    {LifecycleState::IDLE, "IDLE"},
    {LifecycleState::AA_MENU_BACKGROUND, "AA_MENU_BACKGROUND"},
    {LifecycleState::AA_MENU_FOREGROUND, "AA_MENU_FOREGROUND"},
    {LifecycleState::SHUTDOWN, "SHUTDOWN"},
};

const std::unordered_map<LifecycleEvent, std::string> kEventNames = {
    {LifecycleEvent::INIT_FINISHED, "INIT_FINISHED"},
    {LifecycleEvent::OPEN_BOOK_REQUEST, "OPEN_BOOK_REQUEST"},
    {LifecycleEvent::OPEN_CHROME, "OPEN_CHROME"},
    {LifecycleEvent::OPEN_AA_MENU, "OPEN_AA_MENU"},
    {LifecycleEvent::CLOSE_AA_MENU, "CLOSE_AA_MENU"},
    {LifecycleEvent::CLOSE_BOOK_NOTIFY, "CLOSE_BOOK_NOTIFY"},
    {LifecycleEvent::TERMINATION_SIGNAL, "TERMINATION_SIGNAL"},
};

}  // namespace

const std::string& lifecycleStateName(LifecycleState state) {
    const auto found = kStateNames.find(state);
    return found == kStateNames.end() ? kUnknown : found->second;
}

const std::string& lifecycleEventName(LifecycleEvent event) {
    const auto found = kEventNames.find(event);
    return found == kEventNames.end() ? kUnknown : found->second;
}

}  // namespace aaMenuAppEnum
}  // namespace aaMenuApp
