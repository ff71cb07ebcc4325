#pragma once

#include <string>

namespace psdk {
namespace core {

// The version of this library ("2019.10.30.1") and, unchanged, that of the
// native kit built into it. Pure; any thread.
class Version {
public:
    static std::string GetVersionString();
    static int GetVersionMajor();
    static int GetVersionMinor();
    static int GetVersionPatch();
    static int GetVersionTweak();

    static std::string GetNativeVersionString();
    static int GetNativeVersionMajor();
    static int GetNativeVersionMinor();
    static int GetNativeVersionPatch();
    static int GetNativeVersionTweak();
};

} // namespace core
} // namespace psdk
