#include "fetchwell/ProfileLookup.h"

#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "PagoraUtils/Logger.h"

namespace fetchwell {

namespace {

// The lookup is the content replacer helper's; its lines keep that tag.
const char kTag[] = "ContentReplacerHelper";
constexpr int kErrorLevel = 10;
const char kActiveProfileProperty[] = "activeProfile";

}  // namespace

ProfileLookup::ProfileLookup(std::string clientName, std::string householdService)
    : clientName_(std::move(clientName)), householdService_(std::move(householdService)) {}

ProfileLookup::~ProfileLookup() = default;

ProfileLookup& ProfileLookup::Device() {
    // Never destroyed: a lookup may still run on a transfer thread while the
    // process exits.
    static ProfileLookup* lookup = new ProfileLookup("com.zentro.download", "com.tamsel.household");
    return *lookup;
}

std::string ProfileLookup::ActiveProfile() {
    std::string profile;
    if (TryRead(profile) || TryRead(profile)) {
        return profile;
    }
    throw std::runtime_error("Failed to get user profile");
}

bool ProfileLookup::TryRead(std::string& profile) {
    const std::shared_ptr<VeskHandleStruct> handle = Handle();
    if (!handle) {
        PagoraUtils::Logger::logError("error in getting vesk handler", kTag, __LINE__, kErrorLevel);
        return false;
    }
    char* text = nullptr;
    const int rc = VeskGetStringProperty(handle.get(), householdService_.c_str(), kActiveProfileProperty, &text);
    if (rc != VESK_OK || text == nullptr) {
        // Without a profile the annotations would land under a name no
        // profile owns: the attempt fails.
        std::free(text);
        PagoraUtils::Logger::logError("error in reading activeProfile, status " + std::to_string(rc), kTag,
                                      __LINE__, kErrorLevel);
        return false;
    }
    try {
        profile = text;
    } catch (...) {
        std::free(text);
        throw;
    }
    std::free(text);
    return true;
}

std::shared_ptr<VeskHandleStruct> ProfileLookup::Handle() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!handle_) {
        if (VeskHandleStruct* opened = VeskOpen(clientName_.c_str())) {
            // Closed by whoever lets go of it last, never under a lookup.
            handle_.reset(opened, [](VeskHandleStruct* h) { VeskClose(h); });
        }
    }
    return handle_;
}

}  // namespace fetchwell
