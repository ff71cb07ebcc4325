// Reads the household's active profile from its service on the device bus.
//
// The bus gives a name to one handle at a time, so the lookup keeps one
// handle under its client name and shares it between all the threads that
// ask (the bus client serves one handle from several threads at once):
// books placed at the same time never take the name from each other. The
// handle is opened by the first lookup that finds none (an open that failed
// is tried again by the next lookup) and kept: closing it while another
// lookup still reads through it would make the next open fail on the name
// that one still holds. Like the service's own bus handle, it is not opened
// again after the bus itself went away: the service then ends, and its
// restart opens both.
//
// Thread-safe: ActiveProfile may be called from any number of threads at
// once.
#ifndef FETCHWELL_PROFILELOOKUP_H
#define FETCHWELL_PROFILELOOKUP_H

#include <memory>
#include <mutex>
#include <string>

#include "vesk/vesk.h"

namespace fetchwell {

class ProfileLookup {
public:
    // Looks up the property "activeProfile" of `householdService` through a
    // handle opened under `clientName`. Opens nothing yet.
    ProfileLookup(std::string clientName, std::string householdService);
    // Closes the handle. No lookup may be running.
    ~ProfileLookup();
    ProfileLookup(const ProfileLookup&) = delete;
    ProfileLookup& operator=(const ProfileLookup&) = delete;

    // The process's lookup: client "com.zentro.download", household
    // "com.tamsel.household". Lives until the process ends.
    static ProfileLookup& Device();

    // The active profile text. A failed attempt (no handle, or the read
    // failed) is logged and tried once more; when that fails too, throws
    // std::runtime_error "Failed to get user profile".
    std::string ActiveProfile();

private:
    // One attempt; false (logged) when it failed.
    bool TryRead(std::string& profile);
    // The shared handle, opened when there is none; empty when the open
    // fails.
    std::shared_ptr<VeskHandleStruct> Handle();

    const std::string clientName_;
    const std::string householdService_;
    std::mutex mutex_;
    std::shared_ptr<VeskHandleStruct> handle_;
};

}  // namespace fetchwell

#endif  // FETCHWELL_PROFILELOOKUP_H
