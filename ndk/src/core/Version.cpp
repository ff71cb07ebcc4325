#include "pndk/core/Version.h"

namespace pndk {
namespace core {

std::string Version::GetVersionString()
{
    return "2019.1.0.0";
}

int Version::GetVersionMajor()
{
    return 2019;
}

int Version::GetVersionMinor()
{
    return 1;
}

int Version::GetVersionPatch()
{
    return 0;
}

int Version::GetVersionTweak()
{
    return 0;
}

} // namespace core
} // namespace pndk
