// scripts/bus as its users drive it: the address it prints works from any
// folder a user can make, a second start never disturbs the bus that runs,
// and stop ends exactly the daemon it started and returns once it has.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ScriptTree.h"

namespace {

namespace fs = std::filesystem;

const std::string kAddressLine = "VESK_BUS_ADDRESS=";

// A tree holding scripts/bus, whose buses are stopped when the test ends,
// whatever it asserted.
class BusScriptTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const std::string& dir : started_) {
            tree_.run("bus", {"stop", dir});
        }
    }

    // Starts a bus for `dir` from `cwd` and returns the address it printed,
    // or "" (having failed the test) when it did not start.
    std::string Start(const std::string& dir, const std::string& cwd = ".")
    {
        started_.push_back(fs::path(tree_.root()) / cwd / dir);
        const ProgramRun run = tree_.run("bus", {"start", dir}, cwd);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.compare(0, kAddressLine.size(), kAddressLine), 0) << run.out;
        if (run.status != 0 || run.out.size() <= kAddressLine.size() + 1) {
            return "";
        }
        return run.out.substr(kAddressLine.size(), run.out.size() - kAddressLine.size() - 1);
    }

    // Whether the bus at `address` answers the daemon's own GetId, asked from
    // the tree's folder `cwd`.
    bool Answers(const std::string& address, const std::string& cwd = ".")
    {
        const ProgramRun run =
            tree_.runProgram("/usr/bin/dbus-send",
                      {"--bus=" + address, "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                       "org.freedesktop.DBus.GetId"},
                      cwd);
        return run.status == 0;
    }

    ScriptTree tree_{{"bus", "bus.conf"}};
    std::vector<std::string> started_;
};

TEST_F(BusScriptTest, ARelativeFolderGivesAnAddressThatWorksFromAnyFolder)
{
    const std::string address = Start("rel", "a");
    const std::string socket = tree_.root() + "/a/rel/bus.socket";
    EXPECT_EQ(address.compare(0, std::string("unix:path=" + socket + ",").size(), "unix:path=" + socket + ","), 0)
        << address;
    EXPECT_TRUE(Answers(address, "b")) << address;

    // Stopped from another folder by its absolute path.
    const pid_t daemon = ReadPid(tree_.root() + "/a/rel/bus.pid");
    const ProgramRun stop = tree_.run("bus", {"stop", tree_.root() + "/a/rel"}, "b");
    EXPECT_EQ(stop.status, 0) << stop.err;
    EXPECT_FALSE(Alive(daemon)) << "stop returned before the daemon ended";
    EXPECT_FALSE(fs::exists(socket));
}

TEST_F(BusScriptTest, ASecondStartIsRefusedAndLeavesTheRunningBusToStop)
{
    const std::string dir = tree_.root() + "/bus";
    const std::string address = Start(dir);
    const pid_t daemon = ReadPid(dir + "/bus.pid");
    ASSERT_TRUE(Alive(daemon));

    const ProgramRun second = tree_.run("bus", {"start", dir});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err,
              "bus: a bus already runs for " + dir + " (pid " + std::to_string(daemon) + ") at " + address + "\n");
    EXPECT_EQ(ReadPid(dir + "/bus.pid"), daemon);
    EXPECT_TRUE(Answers(address)) << "the running bus no longer answers";

    const ProgramRun stop = tree_.run("bus", {"stop", dir});
    EXPECT_EQ(stop.status, 0) << stop.err;
    EXPECT_FALSE(Alive(daemon)) << "stop left the first daemon running";
}

// An ending daemon unlinks its socket path, so a stop that returned before
// the end would let a start right after it lose its fresh socket. A daemon
// held stopped cannot end: stop says so instead of returning as if it had.
TEST_F(BusScriptTest, StopSaysSoWhenTheDaemonDoesNotEnd)
{
    const std::string dir = tree_.root() + "/bus";
    Start(dir);
    const pid_t daemon = ReadPid(dir + "/bus.pid");
    ASSERT_EQ(kill(daemon, SIGSTOP), 0);
    const ProgramRun held = tree_.run("bus", {"stop", dir});
    EXPECT_EQ(held.status, 1);
    EXPECT_EQ(held.err,
              "bus: the daemon for " + dir + " (pid " + std::to_string(daemon) + ") did not end within 5 s\n");
    EXPECT_TRUE(Alive(daemon));

    ASSERT_EQ(kill(daemon, SIGCONT), 0);
    const ProgramRun stop = tree_.run("bus", {"stop", dir});
    EXPECT_EQ(stop.status, 0) << stop.err;
    EXPECT_FALSE(Alive(daemon)) << "stop returned before the daemon ended";
    EXPECT_FALSE(fs::exists(dir + "/bus.pid"));
}

// The daemon as an ending process shows itself: its /proc cmdline reads
// empty from the moment it lets go of its memory, early in its end, while
// the process still runs. This one serves through the real daemon; at
// SIGTERM it stops that one, empties its own command line, and ends only a
// second later, creating the file ENDED as its last act.
//   daemon-losing-its-command-line --config-file=FILE ENDED
// with the bus's address file on descriptor 3 and its pid file on 4.
const char* const kDaemonLosingItsCommandLine = R"C(
#define _GNU_SOURCE
#include <fcntl.h>
#include <linux/prctl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// The kernel reads no byte of a command line whose end is its start; the
// other bounds of the memory map are set again as /proc/self/stat has them.
static int empty_command_line(void)
{
    char text[4096];
    FILE* stat = fopen("/proc/self/stat", "r");
    if (stat == NULL || fgets(text, sizeof text, stat) == NULL) {
        return -1;
    }
    fclose(stat);
    char* at = strrchr(text, ')');
    if (at == NULL) {
        return -1;
    }
    at += 4; /* ") S ": the state is field 3 */
    unsigned long long field[53] = {0};
    for (int i = 4; i <= 52; ++i) {
        field[i] = strtoull(at, &at, 10);
    }
    struct prctl_mm_map map = {
        .start_code = field[26], .end_code = field[27], .start_data = field[45], .end_data = field[46],
        .start_brk = field[47], .brk = (unsigned long)sbrk(0), .start_stack = field[28],
        .arg_start = field[48], .arg_end = field[48], .env_start = field[50], .env_end = field[51],
        .exe_fd = (__u32)-1,
    };
    return prctl(PR_SET_MM, PR_SET_MM_MAP, &map, sizeof map, 0);
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s --config-file=FILE ENDED\n", argv[0]);
        return 2;
    }
    sigset_t waited;
    sigemptyset(&waited);
    sigaddset(&waited, SIGTERM);
    sigaddset(&waited, SIGCHLD);
    sigprocmask(SIG_BLOCK, &waited, NULL);
    dprintf(4, "%d\n", (int)getpid());
    close(4);
    const pid_t real = fork();
    if (real == 0) {
        sigprocmask(SIG_UNBLOCK, &waited, NULL);
        execl("/usr/bin/dbus-daemon", "dbus-daemon", argv[1], "--nofork", "--print-address=3", (char*)NULL);
        perror("dbus-daemon");
        _exit(127);
    }
    if (real < 0) {
        perror("fork");
        return 1;
    }
    close(3);
    int caught = 0;
    sigwait(&waited, &caught);
    if (caught != SIGTERM) {
        fprintf(stderr, "the real daemon ended before a SIGTERM came\n");
        return 1;
    }
    kill(real, SIGTERM);
    waitpid(real, NULL, 0);
    if (empty_command_line() != 0) {
        perror("cannot empty the command line");
        return 1;
    }
    const struct timespec second = {1, 0};
    nanosleep(&second, NULL);
    const int ended = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    return ended < 0 ? 1 : 0;
}
)C";

// A daemon busy at its SIGTERM takes a moment to end, and an ending process
// loses its command line early in its end, before it has ended. Each
// stand-in serves through the real daemon, but the process the pid file
// names ends only a second after its SIGTERM, creating ENDED beside the
// config as its last act.
TEST_F(BusScriptTest, StopReturnsOnlyOnceADaemonSlowToEndHasEnded)
{
    tree_.write("src/daemon-losing-its-command-line.c", kDaemonLosingItsCommandLine);
    const ProgramRun compiled = tree_.runProgram(
        "/usr/bin/env", {"cc", "-o", tree_.root() + "/tools/daemon-losing-its-command-line",
                         tree_.root() + "/src/daemon-losing-its-command-line.c"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;

    struct Case {
        const char* folder;
        const char* daemon; // run in the background with $config, $ended and $here set
    };
    const Case cases[] = {
        {"keeps-its-command-line", R"STEP((
  trap 'kill "$real"; wait "$real"; sleep 1; : >"$ended"; exit 0' TERM
  echo "$BASHPID" >&4
  /usr/bin/dbus-daemon "$config" --nofork --print-address=3 &
  real=$!
  wait "$real"
))STEP"},
        {"loses-its-command-line", R"STEP("$here/daemon-losing-its-command-line" "$config" "$ended")STEP"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.folder);
        tree_.writeProgram("tools/dbus-daemon", std::string(R"STEP(#!/usr/bin/env bash
here=$(dirname "$0")
for arg; do
  case "$arg" in --config-file=*) config=$arg ;; esac
done
folder=$(dirname "${config#--config-file=}")
ended=$folder/ended
)STEP") + each.daemon + R"STEP( 2>"$folder/daemon.err" &
# Returns once the bus serves, as the real one does with --fork.
for _ in $(seq 100); do [ -s /proc/$$/fd/3 ] && exit 0; sleep 0.1; done
echo "dbus-daemon stand-in: the bus printed no address within 10 s" >&2
exit 1
)STEP");
        const std::string dir = tree_.root() + "/" + each.folder;
        const std::string address = Start(dir);
        const pid_t daemon = ReadPid(dir + "/bus.pid");
        ASSERT_TRUE(Alive(daemon));
        ASSERT_TRUE(Answers(address));

        const ProgramRun stop = tree_.run("bus", {"stop", dir});
        EXPECT_EQ(stop.status, 0) << stop.err;
        EXPECT_TRUE(fs::exists(dir + "/ended"))
            << "stop returned before the daemon ended; the stand-in's stderr: " << ReadWhole(dir + "/daemon.err");
        EXPECT_FALSE(Alive(daemon)) << "stop returned before the daemon ended";
        EXPECT_FALSE(fs::exists(dir + "/bus.socket"));
    }
}

// The folder's path goes into a D-Bus address and an XML config, each with
// characters of its own; any folder a user can make serves.
TEST_F(BusScriptTest, AFolderWithAnyCharacterServes)
{
    for (const std::string name : {"with space", "q\"uote", "ap'os", "dol$lar", "se;mi", "com,ma", "eq=ual",
                                   "per%20cent", "back\\slash", "pi|pe", "amp&ersand", "le<ss", "new\nline"}) {
        SCOPED_TRACE(name);
        const std::string dir = tree_.root() + "/" + name;
        const std::string address = Start(name);
        EXPECT_TRUE(Answers(address)) << address;
        const pid_t daemon = ReadPid(dir + "/bus.pid");
        const ProgramRun stop = tree_.run("bus", {"stop", dir});
        EXPECT_EQ(stop.status, 0) << stop.err;
        EXPECT_FALSE(Alive(daemon)) << "stop left the daemon running";
    }
}

// The daemon takes a socket path of at most 99 bytes, and would refuse a
// longer one only after the folder and the config were written.
TEST_F(BusScriptTest, AFolderTooLongForASocketIsRefusedBeforeAnythingIsWritten)
{
    const std::string dir = tree_.root() + "/" + std::string(100, 'x');
    const std::string socket = dir + "/bus.socket";
    const ProgramRun run = tree_.run("bus", {"start", dir});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "bus: the socket path " + socket + " is " + std::to_string(socket.size()) +
                           " bytes long; a bus socket's path holds at most 99\n");
    EXPECT_FALSE(fs::exists(dir));
}

// At the edge: a socket path of exactly 99 bytes serves, one of 100 is
// refused before anything is written.
TEST_F(BusScriptTest, ASocketPathOf99BytesServesAndOneOf100IsRefused)
{
    const std::string prefix = tree_.root() + "/";
    const std::string suffix = "/bus.socket";
    ASSERT_LT(prefix.size() + suffix.size(), 99u) << "the tree's path leaves no room for the edge";
    for (const std::size_t bytes : {std::size_t{99}, std::size_t{100}}) {
        SCOPED_TRACE(std::to_string(bytes) + " bytes");
        const std::string dir = prefix + std::string(bytes - prefix.size() - suffix.size(), 'x');
        const std::string socket = dir + suffix;
        ASSERT_EQ(socket.size(), bytes);
        if (bytes <= 99) {
            const std::string address = Start(dir);
            EXPECT_TRUE(Answers(address)) << address;
            const ProgramRun stop = tree_.run("bus", {"stop", dir});
            EXPECT_EQ(stop.status, 0) << stop.err;
        } else {
            const ProgramRun run = tree_.run("bus", {"start", dir});
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "bus: the socket path " + socket + " is 100 bytes long; a bus socket's path holds at most 99\n");
            EXPECT_FALSE(fs::exists(dir));
        }
    }
}

// A daemon killed outright leaves its pid file; the number in it proves no
// bus, and may by now name another process, which stop must leave alone.
TEST_F(BusScriptTest, APidFileOfNoBusNeitherBlocksAStartNorGetsItsProcessStopped)
{
    const std::string dir = tree_.root() + "/bus";
    Start(dir);
    const pid_t killed = ReadPid(dir + "/bus.pid");
    ASSERT_EQ(kill(killed, SIGKILL), 0);
    for (int i = 0; i < 500 && Alive(killed); ++i) {
        usleep(10000);
    }
    ASSERT_FALSE(Alive(killed)) << "the killed daemon did not end within 5 s";
    const std::string address = Start(dir);
    EXPECT_TRUE(Answers(address));
    EXPECT_NE(ReadPid(dir + "/bus.pid"), killed);
    EXPECT_EQ(tree_.run("bus", {"stop", dir}).status, 0);

    // Another process under the number in the pid file.
    pid_t other = -1;
    char sleepProgram[] = "/bin/sleep";
    char forever[] = "600";
    char* argv[] = {sleepProgram, forever, nullptr};
    ASSERT_EQ(posix_spawn(&other, argv[0], nullptr, nullptr, argv, environ), 0);
    tree_.write("bus/bus.pid", std::to_string(other) + "\n");
    const ProgramRun stop = tree_.run("bus", {"stop", dir});
    EXPECT_EQ(stop.status, 0) << stop.err;
    EXPECT_TRUE(Alive(other)) << "stop ended a process it did not start";
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
}

}  // namespace
