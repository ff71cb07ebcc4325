// Runs that meet: starts of the services at the same moment, whose sweeps
// of what killed runs left must never take a folder that is being made; two
// runs of scripts/test on one tree, which share its device root, so the
// second waits for the first and says so; two trees' runs of scripts/run,
// whose stand-ins listen on the same fixed port; and the folder a test makes in
// memory, which lies in one of the run's own that goes with the run. Each
// case runs in a /tmp and a /dev/shm of its own: its sweeps never meet the
// folders of the runs that live on this machine.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ScriptTree.h"

namespace {

// scripts/private-tmp COMMAND: runs the shell command from the tree's folder
// with a /tmp and a /dev/shm of its own (the tree mounted back at its path),
// then writes to `left` what is left in them (and in the tree's tmp, the
// scripts' TMPDIR where a case gives it) but the tree's way there, the
// display's sockets and ccache's folder; ends with the command's status
// (125: no private folders could be made).
const char* const kPrivateTmp = R"SH(#!/usr/bin/env bash
tree=$(cd "$(dirname "$0")/.." && pwd -P)
if [ "${1:-}" != --inside ]; then
  # A user other than root mounts as the root of a user namespace of its
  # own, and runs the command as itself again, in one inside that.
  own=()
  [ "$EUID" = 0 ] || own=(--user --map-root-user)
  exec unshare "${own[@]}" --mount --propagation private -- "$0" --inside "$EUID" "$(id -g)" "$@"
fi
cd "$tree" || exit 125
mount -t tmpfs -o mode=1777 private-tmp /tmp && mkdir -p "$tree" &&
  mount --no-canonicalize --bind /proc/self/cwd "$tree" && mount -t tmpfs -o mode=1777 private-shm /dev/shm &&
  cd "$tree" || exit 125
as=()
[ "$2" = 0 ] || as=(unshare --user --map-user="$2" --map-group="$3" --)
status=0
"${as[@]}" bash -c "$4" || status=$?
way=${tree#/tmp/}
way=/tmp/${way%%/*}
shopt -s nullglob dotglob
for name in /tmp/* /dev/shm/* "$tree"/tmp/*; do
  case "$name" in "$way" | /tmp/.X11-unix | /tmp/.X*-lock | "$tree"/tmp/pagora-ccache-*) continue ;; esac
  echo "$name"
done >left
exit "$status"
)SH";

// One start of the services as a script makes it, which then checks, a
// moment later, that its folder is still its own, and ends, removing it;
// what it says goes to said.N (N its first word).
const char* const kStartOnce = R"SH(#!/usr/bin/env bash
set -euo pipefail
exec 2>"${0%/*}/../said.$1"
source "${0%/*}/stop.sh"
source "${0%/*}/services.sh"
end_start() { rm -rf "$pagora_services_dir"; }
pagora_at_end end_start
sleep "0.0$((RANDOM % 10))"
[ -d "$HOME" ] && [ -f "$pagora_services_dir/.run-lock" ] || {
  echo "its folder $pagora_services_dir went" >&2
  exit 1
}
)SH";

// Runs kStartOnce $1 times, $2 at once, and records in failures each that
// failed or said a word, with what it said.
const char* const kManyStarts = R"SH(#!/usr/bin/env bash
here=$(cd "$(dirname "$0")/.." && pwd)
seq "$1" | xargs -P "$2" -I{} bash -c '"$0/scripts/start-once" "$1" || echo "start $1: status $?" >>"$0/failures"' \
  "$here" {}
for said in "$here"/said.*; do
  [ ! -s "$said" ] || { echo "${said##*/}:"; cat "$said"; } >>"$here/failures"
done
)SH";

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Waits up to `seconds` until `done` holds; false when it did not.
bool Within(int seconds, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Whether `pid` has the file `path` open.
bool HasOpen(pid_t pid, const std::string& path)
{
    struct stat file;
    if (stat(path.c_str(), &file) != 0) {
        return false;
    }
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        struct stat open;
        if (stat(it->path().c_str(), &open) == 0 && open.st_dev == file.st_dev && open.st_ino == file.st_ino) {
            return true;
        }
    }
    return false;
}

// What a start of the services needs, and scripts/private-tmp.
const std::vector<std::string> kServiceScripts{"services.sh"};

// Many starts of the services at the same moment, each sweeping the folders
// of the others as they are made and removed: none fails or says a word,
// none loses its folder, and none of their folders is left.
TEST(TwoRunsTest, ManyStartsAtOnceNeitherFailNorLeaveAFolder)
{
    const ScriptTree tree(kServiceScripts);
    tree.writeProgram("scripts/private-tmp", kPrivateTmp);
    tree.writeProgram("scripts/start-once", kStartOnce);
    tree.writeProgram("scripts/many-starts", kManyStarts);
    const ProgramRun run = tree.run("private-tmp", {"scripts/many-starts 160 32"}, ".", 240000);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadWhole(tree.root() + "/failures"), "");
    EXPECT_EQ(ReadWhole(tree.root() + "/left"), "") << "folders the starts left";
}

// A flock that, in the start given LATE_LOCK, takes the start's first lock
// only once the other start has ended (a minute at most): a busy machine,
// on which a start may be slow to lock the folder it has just made while
// another start sweeps.
const char* const kLateFlock = R"SH(#!/bin/sh
if [ -n "${LATE_LOCK:-}" ] && mkdir "$LATE_LOCK.taken" 2>/dev/null; then
  : >"$LATE_LOCK.waiting"
  i=0
  while [ ! -e "$LATE_LOCK.go" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i + 1)); done
fi
exec /usr/bin/flock "$@"
)SH";

// A start that is slow to lock its new folder, while another start sweeps:
// neither fails nor says a word, and none of their folders is left.
TEST(TwoRunsTest, AStartSlowToLockItsFolderKeepsItBesideAnotherStartsSweep)
{
    const ScriptTree tree(kServiceScripts);
    tree.writeProgram("scripts/private-tmp", kPrivateTmp);
    tree.writeProgram("scripts/start-once", kStartOnce);
    tree.writeProgram("tools/flock", kLateFlock);
    const std::string command = R"SH(
LATE_LOCK=$PWD/late scripts/start-once 1 & slow=$!
for _ in $(seq 1200); do [ -e late.waiting ] || ! kill -0 $slow 2>/dev/null && break; sleep 0.05; done
status=0; scripts/start-once 2 || status=$?; echo $status >other.status
: >late.go
status=0; wait $slow || status=$?; echo $status >slow.status
)SH";
    const ProgramRun run = tree.run("private-tmp", {command});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(tree.root() + "/late.waiting")) << "the slow start took no lock";
    EXPECT_EQ(ReadWhole(tree.root() + "/slow.status"), "0\n") << ReadWhole(tree.root() + "/said.1");
    EXPECT_EQ(ReadWhole(tree.root() + "/other.status"), "0\n") << ReadWhole(tree.root() + "/said.2");
    EXPECT_EQ(ReadWhole(tree.root() + "/said.1"), "") << "what the slow start said";
    EXPECT_EQ(ReadWhole(tree.root() + "/said.2"), "") << "what the other start said";
    EXPECT_EQ(ReadWhole(tree.root() + "/left"), "") << "folders the starts left";
}

// What a start's sweep does with the folders of its template: it removes
// those of runs that no longer run and of starts killed before they named
// their folder, and keeps those of live runs, of starts making theirs now,
// and any that is not a run's.
TEST(TwoRunsTest, AStartSweepsOnlyWhatNoLiveRunOrStartHolds)
{
    struct Folder {
        const char* name;
        const char* made; // shell words that make it in /tmp
        bool kept;
    };
    const Folder folders[] = {
        {"pagora-services.killed", "mkdir pagora-services.killed && : >pagora-services.killed/.run-lock", false},
        {"pagora-services.living",
         "mkdir pagora-services.living && exec 7>pagora-services.living/.run-lock && flock -x 7", true},
        {".pagora-services.halfmade", "mkdir .pagora-services.halfmade", false},
        {".pagora-services.making", "mkdir .pagora-services.making && exec 8<.pagora-services.making && flock -x 8",
         true},
        {"pagora-services.notarun", "mkdir pagora-services.notarun", true},
    };
    const ScriptTree tree(kServiceScripts);
    tree.writeProgram("scripts/private-tmp", kPrivateTmp);
    tree.writeProgram("scripts/start-once", kStartOnce);
    std::string command = "here=$PWD && cd /tmp";
    for (const Folder& folder : folders) {
        command += " && " + std::string(folder.made);
    }
    command += " && \"$here/scripts/start-once\" 1 && ls -A /tmp >\"$here/seen\"";
    const ProgramRun run = tree.run("private-tmp", {command});
    ASSERT_EQ(run.status, 0) << run.err << ReadWhole(tree.root() + "/said.1");
    EXPECT_EQ(ReadWhole(tree.root() + "/said.1"), "") << "what the start said";
    const std::vector<std::string> seen = Lines(ReadWhole(tree.root() + "/seen"));
    const std::set<std::string> there(seen.begin(), seen.end());
    for (const Folder& folder : folders) {
        EXPECT_EQ(there.count(folder.name), folder.kept ? 1u : 0u)
            << folder.name << (folder.kept ? " was removed" : " was left");
    }
}

// What the scripts/test of the tree runs: a build that records itself, and
// tests that record their start and end. The first run's tests make a
// folder in memory as a test does and then wait for `release` (150 s at
// most); at its end they check that the run's folders and its bus are still
// there, and fail if not.
const char* const kBuildingCmake = R"SH(#!/bin/sh
[ "$1" != --build ] || echo build >>"$(dirname "$0")/../order"
)SH";

const char* const kHeldCtest = R"SH(#!/usr/bin/env bash
here=$(cd "$(dirname "$0")/.." && pwd)
echo tests >>"$here/order"
if mkdir "$here/first-tests" 2>/dev/null; then
  mktemp -d "${PAGORA_TEST_RAM_DIR:-/dev/shm}/fetchwell-test.XXXXXX" >"$here/first-started"
  for _ in $(seq 3000); do [ -e "$here/release" ] && break; sleep 0.05; done
  [ -d "$TMPDIR" ] && [ -d "$PAGORA_TEST_RAM_DIR" ] || { echo "the run's folders went" >&2; exit 1; }
  dbus-send --bus="$VESK_BUS_ADDRESS" --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.Peer.Ping \
    >/dev/null || { echo "the run's bus went" >&2; exit 1; }
fi
echo tests-end >>"$here/order"
)SH";

const std::vector<std::string> kTestScripts{"test", "jobs.sh", "services.sh", "bus", "bus.conf"};

// A tree of kTestScripts whose scripts/test runs the stand-ins above.
void ReadyToTest(ScriptTree& tree)
{
    tree.writeProgram("scripts/private-tmp", kPrivateTmp);
    tree.writeProgram("scripts/deps", "#!/bin/sh\nexit 0\n");
    tree.writeProgram("tools/cmake", kBuildingCmake);
    tree.writeProgram("tools/ctest", kHeldCtest);
    const std::string tmp = tree.root() + "/tmp";
    std::filesystem::create_directories(tmp);
    tree.addEnvironment("TMPDIR=" + tmp);
    // Not the folder of the run these rows run in.
    tree.addEnvironment("PAGORA_TEST_RAM_DIR=");
}

// A second run of the tree beside a live one waits, saying why once, and
// then passes; the live run's folders and bus serve it to its end. A third,
// stopped while it waits (SIGTERM to it alone), ends at once, without
// waiting for the tree.
TEST(TwoRunsTest, ASecondRunOfOneTreeWaitsForTheFirstSayingSo)
{
    ScriptTree tree(kTestScripts);
    ReadyToTest(tree);
    const std::string root = tree.root();
    const std::string command = R"SH(set -m
scripts/test >first.out 2>first.err & first=$!
for _ in $(seq 2400); do [ -s first-started ] || ! kill -0 $first 2>/dev/null && break; sleep 0.05; done
scripts/test >second.out 2>second.err & second=$!
echo $second >second.pid
scripts/test >third.out 2>third.err & echo $! >third.pid
wait $!; echo $? >third.status
s1=0; wait $first || s1=$?; s2=0; wait $second || s2=$?
echo "$s1 $s2" >statuses
)SH";
    const pid_t run = tree.start("private-tmp", {command});
    ASSERT_GT(run, 0);
    const std::string waiting = "test: another run of this tree is using build/ (its device root); waiting for it to end";
    // Both wait (or, as they should not, get as far as the build). One that
    // holds the tree's lock file open, alive and not built, while the first
    // run holds the tree, is at its wait: it has said so, or does within a
    // moment, which 20 s bound. The 240 s only guard a hang: the first run
    // starts its services first.
    struct Later {
        const char* name;
        bool said;
        bool atTheLock;
        std::chrono::steady_clock::time_point since;
    };
    Later later[] = {{"second", false, false, {}}, {"third", false, false, {}}};
    const std::string lock = root + "/build/.tree-lock";
    std::string silent;
    Within(240, [&] {
        bool all = true;
        for (Later& l : later) {
            const std::string name = l.name;
            l.said = ReadWhole(root + "/" + name + ".err").find(waiting) != std::string::npos;
            const pid_t pid = ReadPid(root + "/" + name + ".pid");
            if (!l.said && !l.atTheLock && pid > 0 && Alive(pid) && HasOpen(pid, lock)) {
                l.atTheLock = true;
                l.since = std::chrono::steady_clock::now();
            }
            if (silent.empty() && !l.said && l.atTheLock &&
                std::chrono::steady_clock::now() - l.since > std::chrono::seconds(20)) {
                silent = name;
            }
            all = all && l.said;
        }
        return all || !silent.empty() || Occurrences(ReadWhole(root + "/order"), "build") > 1 || !Alive(run);
    });
    const bool bothSaid = later[0].said && later[1].said;
    if (!silent.empty()) {
        ADD_FAILURE() << "the " << silent << " run waits for the tree (it holds build/.tree-lock open and has not "
                      << "built) and has not said so within 20 s:\n"
                      << ReadWhole(root + "/" + silent + ".err");
    } else {
        EXPECT_TRUE(bothSaid) << "no waiting second and third run within 240 s";
    }
    const pid_t third = ReadPid(root + "/third.pid");
    if (bothSaid && third > 0) {
        kill(third, SIGTERM);
        // Before the first run ends, which waits for `release`.
        EXPECT_TRUE(Within(60, [&] { return !ReadWhole(root + "/third.status").empty(); }))
            << "the third run did not end at its stop while it waited";
    }
    tree.write("release", "");
    const int status = fakehttp::WaitForEnd(run, 180000);
    if (status == -1) {
        kill(run, SIGKILL);
        FAIL() << "the runs did not end within 180 s";
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(ReadWhole(root + "/statuses"), "0 0\n") << ReadWhole(root + "/first.err") << ReadWhole(root + "/second.err");
    EXPECT_EQ(ReadWhole(root + "/third.status"), "143\n") << ReadWhole(root + "/third.err");
    EXPECT_EQ(Occurrences(ReadWhole(root + "/second.err"), waiting), 1) << ReadWhole(root + "/second.err");
    EXPECT_EQ(Occurrences(ReadWhole(root + "/first.err"), waiting), 0) << ReadWhole(root + "/first.err");
    EXPECT_NE(ReadWhole(root + "/third.err").find("test: stopped by SIGTERM"), std::string::npos)
        << ReadWhole(root + "/third.err");
    // Neither the second's build nor its tests ran before the first's end.
    EXPECT_EQ(Lines(ReadWhole(root + "/order")),
              (std::vector<std::string>{"build", "tests", "tests-end", "build", "tests", "tests-end"}));
    EXPECT_EQ(ReadWhole(root + "/left"), "") << "folders the runs left";
}

// A step of scripts/run that meets the other tree's step, so that both
// runs' metrics stand-ins serve at once: each says it is there (a file in
// $MEET named after its tree), waits for the other, sends one record to
// the stand-in on the fixed port, says so, and waits until the other has
// sent its own. It gives up once a run has ended ($MEET/ended), or after
// a minute.
const char* const kMeetingStep = R"SH(#!/usr/bin/env bash
set -eu
name=${ROOT##*/}
meet() {
  while ((SECONDS < 60)) && [ ! -e "$MEET/ended" ]; do
    [ "$(ls "$MEET" | grep -c "$1\$")" -lt 2 ] || return 0
    sleep 0.05
  done
  echo "the other tree's step did not come to $1" >&2
  exit 1
}
: >"$MEET/$name.in"
meet .in
curl -sS --max-time 20 -o /dev/null --data-binary x "http://127.0.0.1:7668/$name"
: >"$MEET/$name.sent"
meet .sent
)SH";

// Two trees' scripts/run at the same time, each with its metrics stand-in
// on the same fixed port: each run has the port to itself, so both pass,
// and each stand-in records its own step's request alone.
TEST(TwoRunsTest, TwoTreesRunsAtOnceEachHaveTheFixedPortsToThemselves)
{
    ScriptTree tree({"run", "jobs.sh", "services.sh", "bus", "bus.conf"});
    tree.writeProgram("scripts/private-tmp", kPrivateTmp);
    tree.writeProgram("scripts/deps", "#!/bin/sh\nexit 0\n");
    tree.writeProgram("scripts/run.d/10-meet.sh", kMeetingStep);
    const std::string root = tree.root();
    // A copy, not a path to the build's: a build tree below /tmp (a fresh
    // clone's) is out of sight behind the private /tmp.
    std::filesystem::create_directories(root + "/build-run/bin");
    std::filesystem::copy_file(FAKE_METRICSD, root + "/build-run/bin/fake-metricsd");
    std::filesystem::create_directories(root + "/tmp");
    std::filesystem::create_directories(root + "/meet");
    tree.addEnvironment("TMPDIR=" + root + "/tmp");
    tree.addEnvironment("MEET=" + root + "/meet");
    const std::string command = R"SH(mkdir two && cp -a scripts build-run two/
for run in one two; do
  tree=.
  [ $run = one ] || tree=two
  { s=0; "$tree/scripts/run" >$run.out 2>$run.err || s=$?; echo $s >$run.status; : >"$MEET/ended"; } &
done
wait
echo "$(cat one.status) $(cat two.status)" >statuses
)SH";
    const ProgramRun run = tree.run("private-tmp", {command}, ".", 240000);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadWhole(root + "/statuses"), "0 0\n")
        << "one:\n" << ReadWhole(root + "/one.err") << "two:\n" << ReadWhole(root + "/two.err");
    const std::string name = root.substr(root.rfind('/') + 1);
    EXPECT_EQ(ReadWhole(root + "/build-run/metrics-requests.txt"), "POST /" + name + " HTTP/1.1\n");
    EXPECT_EQ(ReadWhole(root + "/two/build-run/metrics-requests.txt"), "POST /two HTTP/1.1\n");
    for (const char* out : {"/one.out", "/two.out"}) {
        EXPECT_NE(ReadWhole(root + out).find("run: metric records received: 1\n"), std::string::npos)
            << out << ":\n" << ReadWhole(root + out);
    }
    EXPECT_EQ(ReadWhole(root + "/left"), "") << "folders the runs left";
}

// A stop (or a kill) of scripts/test while a test holds a folder it made in
// memory: the folder lay in one of the run's own, which the run's end (or
// the next run's start) removes.
struct RamCase {
    const char* name;
    int signal;
    int status; // of the script
};

void PrintTo(const RamCase& c, std::ostream* out)
{
    *out << c.name;
}

class RamFolderTest : public ::testing::TestWithParam<RamCase> {};

TEST_P(RamFolderTest, LeavesNothingInMemory)
{
    const RamCase& c = GetParam();
    ScriptTree tree(kTestScripts);
    ReadyToTest(tree);
    const std::string root = tree.root();
    const std::string command = R"SH(
scripts/test >first.out 2>first.err & echo $! >first.pid
status=0; wait $! || status=$?; echo $status >first.status
[ ! -e again ] || scripts/test >second.out 2>second.err || echo "the next run failed" >>second.err
)SH";
    if (c.signal == SIGKILL) {
        tree.write("again", "");
    }
    const pid_t run = tree.start("private-tmp", {command});
    ASSERT_GT(run, 0);
    if (!Within(240, [&] { return !ReadWhole(root + "/first-started").empty() || !Alive(run); })) {
        kill(run, SIGKILL);
        FAIL() << "the test did not start within 240 s";
    }
    const std::string made = ReadWhole(root + "/first-started");
    EXPECT_EQ(made.rfind("/dev/shm/pagora-test.", 0), 0u) << "the test's folder in memory: " << made;
    kill(ReadPid(root + "/first.pid"), c.signal);
    const int status = fakehttp::WaitForEnd(run, 120000);
    if (status == -1) {
        kill(run, SIGKILL);
        FAIL() << "the run did not end within 120 s of its stop";
    }
    EXPECT_EQ(ReadWhole(root + "/first.status"), std::to_string(c.status) + "\n") << ReadWhole(root + "/first.err");
    EXPECT_EQ(ReadWhole(root + "/second.err").find("failed"), std::string::npos) << ReadWhole(root + "/second.err");
    EXPECT_EQ(ReadWhole(root + "/left"), "") << "folders the run left";
}

INSTANTIATE_TEST_SUITE_P(WhileATestHoldsAFolderInMemory, RamFolderTest,
                         ::testing::Values(RamCase{"Stopped", SIGTERM, 143},
                                           RamCase{"KilledOutrightThenRunAgain", SIGKILL, 128 + SIGKILL}),
                         [](const ::testing::TestParamInfo<RamCase>& info) { return std::string(info.param.name); });

}  // namespace
