#include "tamselutils/tamselutils.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

class Singleton : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = ::testing::TempDir() + "tamselutils-test.XXXXXX";
        ASSERT_NE(mkdtemp(&tmpl[0]), nullptr);
        dir_ = tmpl;
        pidfile_ = dir_ + "/app.pid";
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    bool exists(const std::string& path) const {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }
    std::string contents(const std::string& path) const {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Runs `body` in a second process and returns its exit status.
    static int inChild(const std::function<int()>& body) {
        const pid_t pid = fork();
        if (pid == 0) {
            _exit(body());
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string dir_;
    std::string pidfile_;
};

}  // namespace

TEST_F(Singleton, SecondLiveHolderIsRefusedUntilClean) {
    const char* path = pidfile_.c_str();
    const int fd = tamsel_daemon_checksingleton(path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(contents(pidfile_), std::to_string(getpid()) + "\n");
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "lock must not leak into spawned programs";

    // The refused instance cleans up with its -1 and must leave our file.
    EXPECT_EQ(inChild([path] {
                  const int r = tamsel_daemon_checksingleton(path);
                  tamsel_daemon_cleansingleton(path, r);
                  return r == -1 ? 0 : 1;
              }),
              0);
    EXPECT_TRUE(exists(pidfile_));
    EXPECT_EQ(contents(pidfile_), std::to_string(getpid()) + "\n");

    tamsel_daemon_cleansingleton(path, fd);
    EXPECT_FALSE(exists(pidfile_));

    EXPECT_EQ(inChild([path] {
                  const int r = tamsel_daemon_checksingleton(path);
                  if (r < 0) {
                      return 1;
                  }
                  tamsel_daemon_cleansingleton(path, r);
                  return 0;
              }),
              0);
    EXPECT_FALSE(exists(pidfile_));
}

TEST_F(Singleton, FileOfDeadHolderDoesNotBlock) {
    const char* path = pidfile_.c_str();
    // The child takes the guard and dies without cleaning up.
    EXPECT_EQ(inChild([path] { return tamsel_daemon_checksingleton(path) >= 0 ? 0 : 1; }), 0);
    ASSERT_TRUE(exists(pidfile_));

    const int fd = tamsel_daemon_checksingleton(path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(contents(pidfile_), std::to_string(getpid()) + "\n");
    tamsel_daemon_cleansingleton(path, fd);
    EXPECT_FALSE(exists(pidfile_));
}

TEST_F(Singleton, UnusablePathsAreRefused) {
    const std::string target = dir_ + "/target";
    std::ofstream(target) << "keep";
    ASSERT_EQ(symlink(target.c_str(), pidfile_.c_str()), 0);

    struct Case {
        const char* what;
        const char* path;
    };
    const std::string missingDir = dir_ + "/missing/app.pid";
    for (const Case c : {Case{"symlink", pidfile_.c_str()}, Case{"missing folder", missingDir.c_str()},
                         Case{"empty", ""}, Case{"null", nullptr}}) {
        EXPECT_EQ(tamsel_daemon_checksingleton(c.path), -1) << c.what;
    }
    EXPECT_EQ(contents(target), "keep");
}

TEST_F(Singleton, CleanWithForeignDescriptorLeavesFile) {
    const char* path = pidfile_.c_str();
    const int fd = tamsel_daemon_checksingleton(path);
    ASSERT_GE(fd, 0);
    const std::string other = dir_ + "/other";
    const int otherFd = open(other.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(otherFd, 0);

    tamsel_daemon_cleansingleton(path, otherFd);
    EXPECT_TRUE(exists(pidfile_));
    EXPECT_EQ(fcntl(otherFd, F_GETFD), 0) << "a descriptor that is not the guard stays open";
    close(otherFd);

    tamsel_daemon_cleansingleton(path, fd);
    EXPECT_FALSE(exists(pidfile_));
}

TEST_F(Singleton, LoadedAtRunTimeBySymbolName) {
    void* lib = dlopen(TAMSELUTILS_LIBRARY, RTLD_LAZY);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto check = reinterpret_cast<int (*)(const char*)>(dlsym(lib, "tamsel_daemon_checksingleton"));
    auto clean = reinterpret_cast<void (*)(const char*, int)>(dlsym(lib, "tamsel_daemon_cleansingleton"));
    ASSERT_NE(check, nullptr);
    ASSERT_NE(clean, nullptr);
    const int fd = check(pidfile_.c_str());
    EXPECT_GE(fd, 0);
    clean(pidfile_.c_str(), fd);
    EXPECT_FALSE(exists(pidfile_));
    dlclose(lib);
    EXPECT_NE(std::string(TAMSELUTILS_LIBRARY).find("/libtamselutils.so"), std::string::npos);
}
