#pragma once

#include <string>

namespace pndk {
namespace core {

class Version {
public:
    static std::string GetVersionString();
    static int GetVersionMajor();
    static int GetVersionMinor();
    static int GetVersionPatch();
    static int GetVersionTweak();
};

} // namespace core
} // namespace pndk
