#pragma once

#include "utils/json/JsonContainer.h"

namespace aaMenuApp {

// What the bridge calls on the menu host. The host implements it, hands
// itself to the bridge it makes and outlives that bridge; the bridge never
// owns or deletes it, hence no public virtual destructor.
class AaMenuBridgeCallbackInterface {
public:
    // Data for the JS screens under `key`. Called on the thread of the
    // bridge entry that produced it, under the host's mutex.
    virtual void onDataChangedToUI(const char* key, utils::json::JsonContainer&& data) = 0;
    // Changed settings for the reader. Called from the bridge's worker
    // thread, without the host's mutex.
    virtual void onAaSettingChangedToJava(utils::json::JsonContainer&& params) = 0;

protected:
    ~AaMenuBridgeCallbackInterface() = default;
};

} // namespace aaMenuApp
