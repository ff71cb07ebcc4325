#pragma once

namespace psdk {
namespace framework {

// An updater as its owner holds it: made, run once and destroyed.
class Updater {
public:
    virtual ~Updater() = default;
};

} // namespace framework
} // namespace psdk
