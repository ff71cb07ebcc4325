#include "core/Version.h"

#include "pndk/core/Version.h"

namespace psdk {
namespace core {

std::string Version::GetVersionString() { return "2019.10.30.1"; }
int Version::GetVersionMajor() { return 2019; }
int Version::GetVersionMinor() { return 10; }
int Version::GetVersionPatch() { return 30; }
int Version::GetVersionTweak() { return 1; }

std::string Version::GetNativeVersionString() { return pndk::core::Version::GetVersionString(); }
int Version::GetNativeVersionMajor() { return pndk::core::Version::GetVersionMajor(); }
int Version::GetNativeVersionMinor() { return pndk::core::Version::GetVersionMinor(); }
int Version::GetNativeVersionPatch() { return pndk::core::Version::GetVersionPatch(); }
int Version::GetNativeVersionTweak() { return pndk::core::Version::GetVersionTweak(); }

} // namespace core
} // namespace psdk
