/* Runs a command in a /tmp of its own, for a test that starts the scripts:
 * a script's start removes what runs killed outright left in /tmp, and a
 * test must never reach the folders of the runs that live there (the test
 * run's own among them), least of all while it plays a fault of that sweep.
 *
 *   private-tmp [--beside PID] [--uid UID] KEEP -- COMMAND [WORD...]
 *
 * The /tmp is an empty file system that goes with the last process that
 * sees it. KEEP, a folder (the test's tree), stays reachable at its path
 * when it lies under /tmp. --beside: in the /tmp of process PID, started by
 * an earlier call, instead of a new one, so that two runs meet there.
 * --uid: as root, the command runs as that user and group, with no other
 * group and no capability. A user other than root gets the namespace inside
 * a user namespace of its own, keeping its uid and gid, and what it runs
 * holds no capability there (it is no root).
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <linux/nsfs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

__attribute__((noreturn)) static void Fail(const char* what)
{
    fprintf(stderr, "private-tmp: %s: %s\n", what, strerror(errno));
    exit(125);
}

static void WriteFile(const char* path, const char* text)
{
    const int file = open(path, O_WRONLY | O_CLOEXEC);
    if (file < 0 || write(file, text, strlen(text)) != (ssize_t)strlen(text)) {
        Fail(path);
    }
    close(file);
}

/* A user namespace in which the caller keeps its uid and gid. */
static void OwnUserNamespace(void)
{
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        Fail("cannot make a user and a mount namespace");
    }
    char map[64];
    snprintf(map, sizeof map, "%u %u 1\n", (unsigned)uid, (unsigned)uid);
    WriteFile("/proc/self/uid_map", map);
    WriteFile("/proc/self/setgroups", "deny");
    snprintf(map, sizeof map, "%u %u 1\n", (unsigned)gid, (unsigned)gid);
    WriteFile("/proc/self/gid_map", map);
}

static void Join(const char* pid, const char* space, int kind)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%s/ns/%s", pid, space);
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0 || setns(file, kind) != 0) {
        Fail(path);
    }
    close(file);
}

/* Joins the user namespace that owns the mounts of process `pid`: only
 * there may a user other than root join them. Not the process's own user
 * namespace: a script re-runs itself in one of its own (for a network of
 * its own) that cannot reach the mounts it was started among. */
static void JoinOwnerOfMounts(const char* pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%s/ns/mnt", pid);
    const int mounts = open(path, O_RDONLY | O_CLOEXEC);
    if (mounts < 0) {
        Fail(path);
    }
    const int owner = ioctl(mounts, NS_GET_USERNS);
    if (owner < 0 || setns(owner, CLONE_NEWUSER) != 0) {
        Fail("cannot join the user namespace that owns those mounts");
    }
    close(owner);
    close(mounts);
}

/* Makes each folder of `path` that is missing, open to all to pass. */
static void MakeFolders(const char* path)
{
    char part[PATH_MAX];
    snprintf(part, sizeof part, "%s", path);
    for (char* slash = strchr(part + 1, '/');; slash = strchr(slash + 1, '/')) {
        if (slash != NULL) {
            *slash = '\0';
        }
        if (mkdir(part, 0755) != 0 && errno != EEXIST) {
            Fail(part);
        }
        if (slash == NULL) {
            return;
        }
        *slash = '/';
    }
}

int main(int argc, char** argv)
{
    const char* beside = NULL;
    long uid = -1;
    int i = 1;
    for (; i + 1 < argc && strncmp(argv[i], "--", 2) == 0 && argv[i][2] != '\0'; i += 2) {
        if (strcmp(argv[i], "--beside") == 0) {
            beside = argv[i + 1];
        } else if (strcmp(argv[i], "--uid") == 0) {
            uid = atol(argv[i + 1]);
        } else {
            break;
        }
    }
    if (i + 2 >= argc || strcmp(argv[i + 1], "--") != 0) {
        fprintf(stderr, "usage: private-tmp [--beside PID] [--uid UID] KEEP -- COMMAND [WORD...]\n");
        return 2;
    }
    const char* keep = argv[i];
    char** command = argv + i + 2;
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) == NULL) {
        Fail("cannot tell the working folder");
    }

    if (beside != NULL) {
        if (geteuid() != 0) {
            JoinOwnerOfMounts(beside);
        }
        Join(beside, "mnt", CLONE_NEWNS);
    } else {
        if (geteuid() == 0) {
            if (unshare(CLONE_NEWNS) != 0) {
                Fail("cannot make a mount namespace");
            }
        } else {
            OwnUserNamespace();
        }
        if (mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) != 0) {
            Fail("cannot keep the mounts from the test's own");
        }
        char scratch[PATH_MAX];
        snprintf(scratch, sizeof scratch, "%s/.private-tmp", keep);
        if (mkdir(scratch, 0700) != 0 && errno != EEXIST) {
            Fail(scratch);
        }
        if (mount("private-tmp", scratch, "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
            Fail("cannot mount a file system for /tmp");
        }
        if (strncmp(keep, "/tmp/", 5) == 0) {
            char place[PATH_MAX];
            snprintf(place, sizeof place, "%s%s", scratch, keep + 4);
            MakeFolders(place);
            if (mount(keep, place, NULL, MS_BIND, NULL) != 0) {
                Fail("cannot keep the folder in the new /tmp");
            }
        }
        if (mount(scratch, "/tmp", NULL, MS_BIND | MS_REC, NULL) != 0) {
            Fail("cannot put the file system on /tmp");
        }
    }
    if (uid >= 0 && (setgroups(0, NULL) != 0 || setgid((gid_t)uid) != 0 || setuid((uid_t)uid) != 0)) {
        Fail("cannot become the user");
    }
    /* Joining a mount namespace starts at its root. */
    if (chdir(here) != 0) {
        Fail(here);
    }
    execvp(command[0], command);
    Fail(command[0]);
}
