#include "wppLauncherUtils/PrivilegeDrop.h"

#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "PagoraUtils/Logger.h"
#include "utils/Exception.h"

namespace wppLauncherUtils {

namespace {

const char* const kTag = "AppUtils";
constexpr int kErrorLevel = 10;
constexpr uid_t kFallbackUid = 9000;
constexpr gid_t kFallbackGid = 150;

[[noreturn]] void fail(const std::string& what, int error) {
    throw utils::Exception("Privilege drop failed: " + what + ": " + strerror(error));
}

}  // namespace

ProcessIds lookUpFrameworkIds() {
    ProcessIds ids{kFallbackUid, kFallbackGid};
    if (const passwd* user = getpwnam("framework")) {
        ids.uid = user->pw_uid;
    } else {
        PagoraUtils::Logger::logError(
            "Can't get uid of framework, fall back to default: " + std::to_string(kFallbackUid), kTag, __LINE__,
            kErrorLevel);
    }
    if (const group* grp = getgrnam("javausers")) {
        ids.gid = grp->gr_gid;
    } else {
        PagoraUtils::Logger::logError(
            "Can't get gid of javausers, fall back to default: " + std::to_string(kFallbackGid), kTag, __LINE__,
            kErrorLevel);
    }
    return ids;
}

void dropPrivilegesTo(const ProcessIds& ids) {
    if (geteuid() != 0) {
        return;
    }
    // The groups go before the user: once the user id is gone the process
    // may no longer change its groups, and root's groups would stay.
    if (setgroups(0, nullptr) != 0) {
        fail("setgroups", errno);
    }
    if (setgid(ids.gid) != 0) {
        fail("setgid " + std::to_string(ids.gid), errno);
    }
    if (setuid(ids.uid) != 0) {
        fail("setuid " + std::to_string(ids.uid), errno);
    }
    if (getuid() != ids.uid || geteuid() != ids.uid || getgid() != ids.gid || getegid() != ids.gid) {
        throw utils::Exception("Privilege drop failed: the process ids did not change");
    }
}

void dropPrivileges() {
    dropPrivilegesTo(lookUpFrameworkIds());
}

}  // namespace wppLauncherUtils
