#include "wppLauncherUtils/PrivilegeDrop.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "PagoraUtils/Logger.h"
#include "RootOnly.h"
#include "utils/Exception.h"

namespace {

using wppLauncherUtils::ProcessIds;

// A drop cannot be undone, so every case runs in a child process; the child
// writes what went wrong to a pipe, an empty report means it went right.
std::string inChild(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) {
        return "pipe failed";
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string report;
        try {
            report = body();
        } catch (const std::exception& e) {
            report = std::string("unexpected exception: ") + e.what();
        }
        (void)!write(fds[1], report.data(), report.size());
        _exit(0);
    }
    close(fds[1]);
    std::string report;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
        report.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        report += " (child did not exit cleanly)";
    }
    return report;
}

std::string idsNow() {
    return "uid " + std::to_string(getuid()) + "/" + std::to_string(geteuid()) + " gid " +
           std::to_string(getgid()) + "/" + std::to_string(getegid()) + " groups " +
           std::to_string(getgroups(0, nullptr));
}

TEST(PrivilegeDropTest, MissingAccountsFallBackWithOneErrorLineEach) {
    const bool noUser = getpwnam("framework") == nullptr;
    const bool noGroup = getgrnam("javausers") == nullptr;
    std::vector<PagoraUtils::LogLine> lines;
    PagoraUtils::Logger::setTestSink([&](const PagoraUtils::LogLine& line) { lines.push_back(line); });
    const ProcessIds ids = wppLauncherUtils::lookUpFrameworkIds();
    PagoraUtils::Logger::setTestSink(nullptr);

    std::vector<std::string> expected;
    if (noUser) {
        EXPECT_EQ(ids.uid, 9000u);
        expected.push_back("Can't get uid of framework, fall back to default: 9000");
    }
    if (noGroup) {
        EXPECT_EQ(ids.gid, 150u);
        expected.push_back("Can't get gid of javausers, fall back to default: 150");
    }
    std::vector<std::string> seen;
    for (const auto& line : lines) {
        if (line.tag == "AppUtils") {
            EXPECT_EQ(line.severity, "ERROR");
            EXPECT_EQ(line.level, 10);
            seen.push_back(line.message);
        }
    }
    EXPECT_EQ(seen, expected);
}

TEST(PrivilegeDropTest, DropsGroupsGroupAndUser) {
    PAGORA_SKIP_UNLESS_ROOT("only root may change its user and groups");
    EXPECT_EQ(inChild([] {
                  wppLauncherUtils::dropPrivilegesTo(ProcessIds{9000, 150});
                  const std::string now = idsNow();
                  return now == "uid 9000/9000 gid 150/150 groups 0" ? std::string() : now;
              }),
              "");
}

TEST(PrivilegeDropTest, FailedStepAsRootStopsBeforeTheUserChanges) {
    PAGORA_SKIP_UNLESS_ROOT("only root may change its user and groups");
    EXPECT_EQ(inChild([] {
                  try {
                      wppLauncherUtils::dropPrivilegesTo(ProcessIds{9000, static_cast<gid_t>(-1)});
                  } catch (const utils::Exception& e) {
                      return getuid() == 0 ? std::string() : "user changed after a failed group step";
                  }
                  return std::string("no exception");
              }),
              "");
}

TEST(PrivilegeDropTest, NotRootHasNothingToDrop) {
    EXPECT_EQ(inChild([] {
                  if (geteuid() == 0 && (setgid(150) != 0 || setuid(9000) != 0)) {
                      return std::string("could not leave root for the test");
                  }
                  const std::string before = idsNow();
                  wppLauncherUtils::dropPrivilegesTo(ProcessIds{1234, 1234});
                  const std::string after = idsNow();
                  return before == after ? std::string() : before + " became " + after;
              }),
              "");
}

}  // namespace
