#pragma once

#include <sys/types.h>

namespace wppLauncherUtils {

// The account UI programs run under once start-up no longer needs root.
struct ProcessIds {
    uid_t uid;
    gid_t gid;
};

// Looks up the user "framework" and the group "javausers"; an id that cannot
// be found falls back to 9000 (user) or 150 (group) and is logged as an error.
ProcessIds lookUpFrameworkIds();

// Gives up root for good: supplementary groups first, then the group, then
// the user, each checked. Throws utils::Exception when running as root and a
// step fails, because carrying on would leave the program with root rights.
// A process not running as root has nothing to drop and is left unchanged.
void dropPrivilegesTo(const ProcessIds& ids);

// lookUpFrameworkIds followed by dropPrivilegesTo.
void dropPrivileges();

}  // namespace wppLauncherUtils
