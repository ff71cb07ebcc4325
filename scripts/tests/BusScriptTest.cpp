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

// A daemon busy at its SIGTERM takes a moment to end. The stand-in serves
// through the real daemon, but the process the pid file names ends only a
// second after its SIGTERM.
TEST_F(BusScriptTest, StopReturnsOnlyOnceADaemonSlowToEndHasEnded)
{
    tree_.writeProgram("tools/dbus-daemon", R"STEP(#!/usr/bin/env bash
for arg; do
  case "$arg" in --config-file=*) config=$arg ;; esac
done
(
  trap 'kill "$real"; wait "$real"; sleep 1; exit 0' TERM
  echo "$BASHPID" >&4
  /usr/bin/dbus-daemon "$config" --nofork --print-address=3 &
  real=$!
  wait "$real"
) &
# Returns once the bus serves, as the real one does with --fork.
for _ in $(seq 100); do [ -s /proc/$$/fd/3 ] && exit 0; sleep 0.1; done
echo "dbus-daemon stand-in: the bus printed no address within 10 s" >&2
exit 1
)STEP");
    const std::string dir = tree_.root() + "/bus";
    const std::string address = Start(dir);
    const pid_t daemon = ReadPid(dir + "/bus.pid");
    ASSERT_TRUE(Alive(daemon));
    ASSERT_TRUE(Answers(address));

    const ProgramRun stop = tree_.run("bus", {"stop", dir});
    EXPECT_EQ(stop.status, 0) << stop.err;
    EXPECT_FALSE(Alive(daemon)) << "stop returned before the daemon ended";
    EXPECT_FALSE(fs::exists(dir + "/bus.socket"));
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
