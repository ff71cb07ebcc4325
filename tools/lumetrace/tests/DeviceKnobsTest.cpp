#include "lumetrace/DeviceKnobs.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void makeParents(const std::string& path) {
  gchar* folder = g_path_get_dirname(path.c_str());
  g_mkdir_with_parents(folder, 0755);
  g_free(folder);
}

class DeviceTreeTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "lumetrace-tree.XXXXXX";
    root = mkdtemp(&pattern[0]);
  }
  void TearDown() override {
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    chmod((root + kControllerKnobs[3].path).c_str(), 0644);
    std::system(("rm -rf '" + root + "'").c_str());
  }
  void write(const std::string& devicePath, const std::string& text) {
    makeParents(root + devicePath);
    std::ofstream(root + devicePath, std::ios::binary) << text;
  }
  // A process whose command line starts with `name`.
  pid_t startProcessNamed(const char* name) {
    child = fork();
    if (child == 0) {
      execl("/bin/sleep", name, "600", static_cast<char*>(nullptr));
      _exit(127);
    }
    // The child's command line is its own only once exec has run.
    const std::string cmdline = "/proc/" + std::to_string(child) + "/cmdline";
    for (int i = 0; i < 500 && readAll(cmdline).rfind(name, 0) != 0; ++i) g_usleep(10000);
    EXPECT_EQ(readAll(cmdline).rfind(name, 0), 0u) << "the child never ran " << name;
    return child;
  }

  std::string root;
  pid_t child = -1;
};

TEST_F(DeviceTreeTest, KnobsAreWrittenBareAndAbsentOnesSkipped) {
  write(kControllerKnobs[0].path, "7 4 1 7\n");
  write(kControllerKnobs[4].path, "25\n");
  write(kControllerKnobs[8].path, "");
  char* text = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&text, &length);
  writeControllerKnobs(root, out);
  fclose(out);
  EXPECT_EQ(std::string(text, length), "");
  free(text);

  EXPECT_EQ(readAll(root + kControllerKnobs[0].path), "0");
  EXPECT_EQ(readAll(root + kControllerKnobs[4].path), "24");
  EXPECT_EQ(readAll(root + kControllerKnobs[8].path), "24");
  for (int i : {1, 2, 3, 5, 6, 7}) {
    EXPECT_NE(access((root + kControllerKnobs[i].path).c_str(), F_OK), 0) << kControllerKnobs[i].path;
  }
}

TEST_F(DeviceTreeTest, AKnobThatCannotBeOpenedIsReportedByItsDevicePath) {
  if (geteuid() == 0) {
    // Root opens a read-only file anyway; a folder cannot be opened for writing by anyone.
    g_mkdir_with_parents((root + kControllerKnobs[3].path).c_str(), 0755);
  } else {
    write(kControllerKnobs[3].path, "0");
    chmod((root + kControllerKnobs[3].path).c_str(), 0444);
  }
  write(kControllerKnobs[4].path, "25");
  char* text = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&text, &length);
  writeControllerKnobs(root, out);
  fclose(out);
  EXPECT_EQ(std::string(text, length), "Can NOT open /proc/epdc/mxc_epdc_debug for writing\n");
  free(text);
  EXPECT_EQ(readAll(root + kControllerKnobs[4].path), "24");
}

TEST_F(DeviceTreeTest, SyslogRunsOnlyForALiveProcessNamedSyslog) {
  EXPECT_FALSE(syslogRuns(root)) << "no pid file";
  write("/var/run/syslog-ng.pid", "0\n");
  EXPECT_FALSE(syslogRuns(root)) << "pid 0";
  write("/var/run/syslog-ng.pid", "garbage\n");
  EXPECT_FALSE(syslogRuns(root)) << "no number";
  write("/var/run/syslog-ng.pid", std::to_string(getpid()) + "\n");
  EXPECT_FALSE(syslogRuns(root)) << "a process of another name";

  const pid_t logger = startProcessNamed("syslog-ng");
  write("/var/run/syslog-ng.pid", std::to_string(logger) + "\n");
  EXPECT_TRUE(syslogRuns(root));

  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  child = -1;
  EXPECT_FALSE(syslogRuns(root)) << "the process is gone";
}

TEST_F(DeviceTreeTest, SyslogCommandsRunUnderTheRootWithOneArgument) {
  g_mkdir_with_parents((root + "/sbin").c_str(), 0755);
  for (const char* name : {"stop", "start"}) {
    const std::string path = root + "/sbin/" + name;
    std::ofstream(path) << "#!/bin/sh\necho \"" << name << " $#:$1\" >> \"$(dirname \"$0\")/../log\"\n";
    chmod(path.c_str(), 0755);
  }
  EXPECT_TRUE(runSyslogCommand(root, "/sbin/stop"));
  EXPECT_TRUE(runSyslogCommand(root, "/sbin/start"));
  EXPECT_EQ(readAll(root + "/log"), "stop 1:syslog\nstart 1:syslog\n");

  testing::internal::CaptureStderr();
  EXPECT_FALSE(runSyslogCommand(root, "/sbin/missing"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("/sbin/missing"), std::string::npos);
}

}  // namespace
