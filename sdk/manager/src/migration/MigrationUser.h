#pragma once

#include <string>
#include <utility>

namespace psdk {
namespace presets {

// One user of the device whose earlier settings are migrated. Users are
// told apart by id alone: equality and order ignore the type.
struct MigrationUser {
    static constexpr int kPrimary = 1;
    static constexpr int kChild = 2;
    static constexpr int kGuest = 3;
    static constexpr const char* kGuestId = "GUEST";

    MigrationUser(std::string userId, int userType = kPrimary) : id(std::move(userId)), type(userType) {}

    std::string id;
    int type;

    bool operator==(const MigrationUser& other) const { return id == other.id; }
    bool operator!=(const MigrationUser& other) const { return id != other.id; }
    bool operator<(const MigrationUser& other) const { return id < other.id; }
};

} // namespace presets
} // namespace psdk
