// A stop of scripts/run, by Ctrl-C at its terminal (SIGINT to its whole
// process group), by SIGTERM to the script alone (a timeout, a CI cancel) or
// by its terminal closing (SIGHUP to its group): while a step runs, the step
// ends first, while the bus and the display still serve it, then the
// stand-ins, then their folder; while it builds, the whole build ends before
// the script does; while it is already ending, the stop is ignored and the
// clean-up finishes. Nothing of the run is left. The other scripts share
// its stop: each ends the whole of what it runs (an install, a build, the
// tests, a browser) before it ends, and leaves no folder; a Ctrl-Z pauses
// the whole of what it runs with it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RootOnly.h"
#include "ScriptTree.h"

namespace {

namespace fs = std::filesystem;

// Sets services to the services' folder of the run it is in, where the
// test finds the bus and the display (a job sees only its own processes).
// A stand-in records its processes as the pids of its own namespace, after
// that namespace's name (ids), which the test reads as pids of its own.
const std::string kFindServices = R"STEP(
socket=${VESK_BUS_ADDRESS#unix:path=}
socket=${socket%%,*}
services=${socket%/bus/bus.socket}
)STEP";

// The start of a step: it records the metrics stand-in, as the stand-in
// recorded itself, and the services' folder.
const std::string kRecordingStep = R"STEP(#!/usr/bin/env bash
set -euo pipefail
ids() { echo "$(readlink /proc/self/ns/pid) $*"; }
)STEP" + kFindServices + R"STEP(
for _ in $(seq 100); do [ -s "$ROOT/metricsd.pid" ] && break; sleep 0.1; done
metricsd=$(cat "$ROOT/metricsd.pid")
)STEP";

// The stop of a step that the test watches: it says it is stopping and
// waits (a few seconds at most) while the test looks at what serves it.
const std::string kWatchedStop = R"STEP(
trap '[ ! -e "$ROOT/check-serving" ] || { echo stopping >"$ROOT/step-stopping"
  for _ in $(seq 400); do [ -e "$ROOT/served-checked" ] && break; sleep 0.02; done; }' EXIT
)STEP";

// A step that then waits in a program of its own until it is stopped; the
// test looks at what serves it when its stop comes.
const std::string kWaitingStep = kWatchedStop + R"STEP(
sleep 600 &
echo "$(ids $$ $!) $metricsd $services" >"$ROOT/step-started"
wait
)STEP";

// A step whose program runs under timeout, which moves itself and what it
// runs to a process group of their own, as a step's bounded waits do.
const std::string kTimedStep = kWatchedStop + R"STEP(
timeout 600 sleep 600 &
echo "$(ids $$ $!) $metricsd $services" >"$ROOT/step-started"
wait
)STEP";

// A step whose program, as the step itself, ignores SIGTERM.
const std::string kDeafStep = R"STEP(
trap '' TERM
sleep 600 &
echo "$(ids $$ $!) $metricsd $services" >"$ROOT/step-started"
wait
)STEP";

// A step that ends at once, so that the run ends.
const char* const kQuickStep = R"STEP(
echo "$metricsd $services" >"$ROOT/step-started"
)STEP";

// The metrics daemon's stand-in ends on SIGINT and SIGTERM, as the real one,
// which sets its own handlers: also when started with SIGINT ignored, as a
// shell without job control starts a program in the background. It says it
// listens, as the real one does once it does.
const char* const kMetricsd = R"STEP(#!/usr/bin/env bash
[ -n "${METRICSD_SIGINT:-}" ] || METRICSD_SIGINT=default exec env --default-signal=INT "$0" "$@"
echo "$(readlink /proc/self/ns/pid) $$" >"$(dirname "$0")/../../metricsd.pid"
trap 'kill "$child"; exit 0' INT TERM
sleep 600 &
child=$!
echo "port 7668"
wait
)STEP";

// The metrics stand-in, which on its stop says so in metricsd-stopping, then
// ends only once the test has written `release` (a minute at most), so that
// a test can stop the run while its clean-up waits for it.
const char* const kHeldMetricsd = R"STEP(#!/usr/bin/env bash
[ -n "${METRICSD_SIGINT:-}" ] || METRICSD_SIGINT=default exec env --default-signal=INT "$0" "$@"
root=$(cd "$(dirname "$0")/../.." && pwd)
echo "$(readlink /proc/self/ns/pid) $$" >"$root/metricsd.pid"
held() {
  echo stopping >"$root/metricsd-stopping"
  for _ in $(seq 1200); do [ -e "$root/release" ] && break; sleep 0.05; done
  kill "$child"
  exit 0
}
trap held INT TERM
sleep 600 &
child=$!
echo "port 7668"
wait
)STEP";

// What scripts/run needs to get as far as its steps.
const std::vector<std::string> kRunScripts{"run", "jobs.sh", "services.sh", "bus", "bus.conf"};

// Where the script's output goes. Its files: out.txt and err.txt. A closed
// terminal: one that closes before the stop, after which every write to it
// fails, as after a hang-up. A closed pipe: one whose reader ends with the
// stop, as `| tee` at a Ctrl-C, after which every write to it raises SIGPIPE.
enum class Output { Files, ClosedTerminal, ClosedPipe };

struct StopCase {
    const char* name;
    int signal;
    bool terminal; // to the whole process group, as a terminal's Ctrl-C or hang-up
    int status;
    const char* said;
    bool deafStep = false;       // the step's program ignores SIGTERM
    Output output = Output::Files;
    bool timedStep = false;      // the step's program runs under timeout
    bool lateDisplay = false;    // the display's start, in the background, opens its file late
};

void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string CaseName(const ::testing::TestParamInfo<StopCase>& info)
{
    return info.param.name;
}

std::string Ended(int status)
{
    return WIFEXITED(status) ? "with status " + std::to_string(WEXITSTATUS(status))
                             : "on signal " + std::to_string(WTERMSIG(status));
}

// The state letter of `pid` in /proc ('T' when stopped), or 0 when it is gone.
char State(pid_t pid)
{
    const std::string text = ReadWhole("/proc/" + std::to_string(pid) + "/stat");
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
}

// Waits up to 20 s until each of `pids` is stopped, or each runs; fails the
// test, naming the first that is not, when they do not.
void AwaitStopped(const std::vector<pid_t>& pids, bool stopped, const std::string& what)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (const pid_t pid : pids) {
        while ((State(pid) == 'T') != stopped) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << what << ": process " << pid << " is " << (stopped ? "not stopped" : "still stopped")
                              << " after 20 s (state '" << State(pid) << "')";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

// Every process this test sees.
std::vector<pid_t> AllPids()
{
    std::vector<pid_t> pids;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && std::all_of(name.begin(), name.end(), ::isdigit)) {
            pids.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return pids;
}

// The PID namespace of `pid` ("pid:[N]"), or "" when it is gone.
std::string NamespaceOf(pid_t pid)
{
    std::error_code error;
    const fs::path link = fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/pid", error);
    return error ? "" : link.string();
}

// The pid that `pid` has in its own namespace, or -1.
pid_t InnerPid(pid_t pid)
{
    std::istringstream status(ReadWhole("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("NSpid:", 0) == 0) {
            const auto last = line.find_last_of(" \t");
            return static_cast<pid_t>(std::stol(line.substr(last + 1)));
        }
    }
    return -1;
}

// The processes of namespace `space` but its first (the runner's).
std::vector<pid_t> Members(const std::string& space)
{
    std::vector<pid_t> members;
    for (const pid_t pid : AllPids()) {
        if (NamespaceOf(pid) == space && InnerPid(pid) != 1) {
            members.push_back(pid);
        }
    }
    return members;
}

// The namespaces found, held open until the test ends: the name of one
// that has ended may be given to the next one made.
std::vector<int> held;

// As this test sees it, the process that is `inner` in namespace `space`;
// -1, having failed the test, when there is none.
pid_t Outer(const std::string& space, pid_t inner)
{
    for (const pid_t pid : AllPids()) {
        if (NamespaceOf(pid) == space && InnerPid(pid) == inner) {
            const int file = open(("/proc/" + std::to_string(pid) + "/ns/pid").c_str(), O_RDONLY | O_CLOEXEC);
            if (file >= 0) {
                held.push_back(file);
            }
            return pid;
        }
    }
    ADD_FAILURE() << "no process " << inner << " in " << space;
    return -1;
}

// The bus daemon and the display of the services whose folder is `folder`;
// -1 for one not found, having failed the test.
std::vector<pid_t> ServicesOf(const std::string& folder)
{
    pid_t bus = -1, xvfb = -1;
    const std::string config = "--config-file=" + folder + "/bus/bus.conf";
    for (const pid_t pid : AllPids()) {
        const std::string proc = "/proc/" + std::to_string(pid);
        std::string line = ReadWhole(proc + "/cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        std::error_code error;
        if (line.find(config) != std::string::npos) {
            bus = pid;
        } else if (ReadWhole(proc + "/comm") == "Xvfb\n" &&
                   fs::read_symlink(proc + "/fd/1", error).string() == folder + "/xvfb.log") {
            xvfb = pid;
        }
    }
    EXPECT_GT(bus, 0) << "no bus daemon for " << folder;
    EXPECT_GT(xvfb, 0) << "no display for " << folder;
    return {bus, xvfb};
}

// Reads what a stand-in recorded: pids, each of the namespace named before
// it ("pid:[N]"; of this test's own before any), and folders, each of them
// the services' also giving their bus daemon and display, in that order.
void ReadRecord(const std::string& text, std::vector<pid_t>& pids, std::vector<std::string>& folders,
                std::vector<std::string>* spaces = nullptr)
{
    std::istringstream words(text);
    std::string space;
    for (std::string word; words >> word;) {
        if (word.rfind("pid:[", 0) == 0) {
            space = word;
            if (spaces != nullptr) {
                spaces->push_back(word);
            }
        } else if (word[0] == '/') {
            folders.push_back(word);
            if (word.find("/pagora-services.") != std::string::npos) {
                for (const pid_t service : ServicesOf(word)) {
                    pids.push_back(service);
                }
            }
        } else {
            const pid_t pid = static_cast<pid_t>(std::stol(word));
            pids.push_back(space.empty() ? pid : Outer(space, pid));
        }
    }
}

// Waits up to 20 s until every process of namespace `space` but its first
// is stopped, or none is; fails the test, naming one that is not, when
// they do not. An ended one not yet reaped counts for both.
void AwaitAllStopped(const std::string& space, bool stopped, const std::string& what)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        pid_t other = 0;
        char state = 0;
        for (const pid_t pid : Members(space)) {
            state = State(pid);
            if (state != 0 && state != 'Z' && (state == 'T') != stopped) {
                other = pid;
                break;
            }
        }
        if (other == 0) {
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << what << ": process " << other << " ("
                          << ReadWhole("/proc/" + std::to_string(other) + "/comm") << ") is "
                          << (stopped ? "not stopped" : "still stopped") << " after 20 s (state '" << state << "')";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

class StopFixture : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Whatever the test asserted, nothing it started outlives it.
        EndWhatIsLeft(left_, services_);
        CloseOutput();
        for (const int file : held) {
            close(file);
        }
        held.clear();
    }

    // For the case's output: -1 (the files), or the descriptor to start the
    // script with, one end of a terminal or a pipe whose other end the
    // fixture holds until CloseOutput(), alone: the script would otherwise
    // keep it open.
    void OpenOutput(const StopCase& c, int& output)
    {
        output = -1;
        if (c.output == Output::ClosedTerminal) {
            held_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(held_, 0) << "no terminal: " << errno;
            ASSERT_EQ(grantpt(held_), 0);
            ASSERT_EQ(unlockpt(held_), 0);
            output = open(ptsname(held_), O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(output, 0) << "cannot open the terminal: " << errno;
        } else if (c.output == Output::ClosedPipe) {
            int ends[2];
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0) << "no pipe: " << errno;
            held_ = ends[0];
            output = ends[1];
        }
    }

    // Closes the terminal or the pipe, as a hang-up does, or a Ctrl-C that
    // ends the pipe's reader too: called before the stop, which then finds
    // them closed.
    void CloseOutput()
    {
        if (held_ >= 0) {
            close(held_);
            held_ = -1;
        }
    }

    // A tree whose scripts/run gets as far as its steps: its deps succeed.
    static void RunsSteps(const ScriptTree& tree, const std::string& step, const char* metricsd,
                          const char* name = "10-wait")
    {
        tree.writeProgram("scripts/deps", "#!/bin/sh\nexit 0\n");
        tree.writeProgram(std::string("scripts/run.d/") + name + ".sh", kRecordingStep + step);
        tree.writeProgram("build-run/bin/fake-metricsd", metricsd);
    }

    // Starts scripts/`script` with `args` (its output to `terminal` when one
    // is given) as `run` and returns what Await() gives for `name`; "",
    // having failed the test, when it did not start.
    std::string StartUntil(const ScriptTree& tree, const std::string& name, const char* what, pid_t& run,
                           int terminal = -1, const std::string& script = "run",
                           const std::vector<std::string>& args = {})
    {
        run = tree.start(script, args, terminal);
        if (run <= 0) {
            return "";
        }
        left_.push_back(run);
        return Await(tree, run, name, what);
    }

    // What `name` under the tree holds once it holds something, or "",
    // having failed the test, when it does not within 60 s or the run ends.
    static std::string Await(const ScriptTree& tree, pid_t run, const std::string& name, const char* what)
    {
        const std::string file = tree.root() + "/" + name;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(file) || fs::file_size(file) == 0) {
            if (std::chrono::steady_clock::now() > deadline || !Alive(run)) {
                kill(-run, SIGKILL);
                ADD_FAILURE() << what << " did not happen within 60 s (no " << name << "); the script said:\n"
                              << ReadWhole(tree.outputs() + "/err.txt");
                return "";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return ReadWhole(file);
    }

    // Sends the case's stop to the run; its status once it has ended, or -1,
    // having failed the test, when it does not end within 60 s (a step that
    // ignores its stop has 10 s of them). A paused run must first be
    // continued, for its stop waits until then.
    static int Stop(pid_t run, const StopCase& c, const char* script = "run", bool paused = false,
                    const std::function<void()>& meanwhile = {})
    {
        if (kill(c.terminal ? -run : run, c.signal) != 0) {
            ADD_FAILURE() << "cannot send the stop: " << errno;
            return -1;
        }
        if (meanwhile) {
            meanwhile();
        }
        if (paused) {
            AwaitStopped({run}, false, std::string("scripts/") + script + ", paused, once its stop came");
            if (State(run) == 'T') {
                kill(-run, SIGKILL);
                return -1;
            }
        }
        const int status = fakehttp::WaitForEnd(run, 60000);
        if (status == -1) {
            ADD_FAILURE() << "scripts/" << script << " did not end within 60 s of its stop";
        }
        return status;
    }

    std::vector<pid_t> left_;
    std::string services_;
    int held_ = -1;
};

class RunStopTest : public StopFixture, public ::testing::WithParamInterface<StopCase> {};

TEST_P(RunStopTest, EndsTheStepThenTheStandInsAndLeavesNothing)
{
    const StopCase& c = GetParam();
    ScriptTree tree(kRunScripts);
    RunsSteps(tree, c.deafStep ? kDeafStep : c.timedStep ? kTimedStep : kWaitingStep, kMetricsd);
    if (c.lateDisplay) {
        // As on a busy machine: the script goes on before the child it
        // started in the background has made the file the display writes.
        tree.addEnvironment(std::string("LD_PRELOAD=") + LATE_CHILD_SHIM);
        tree.addEnvironment("LATE_OPEN_SUFFIX=/display");
        tree.addEnvironment("LATE_MS=1500");
    }

    int output = -1;
    ASSERT_NO_FATAL_FAILURE(OpenOutput(c, output));
    pid_t run = -1;
    const std::string started = StartUntil(tree, "step-started", "the step's start", run, output);
    if (output >= 0) {
        close(output);
    }
    ASSERT_FALSE(started.empty());
    std::vector<pid_t> pids;
    std::vector<std::string> folders;
    ReadRecord(started, pids, folders);
    ASSERT_EQ(pids.size(), 5u) << started;
    ASSERT_EQ(folders.size(), 1u) << started;
    const pid_t step = pids[0], program = pids[1], metricsd = pids[2], bus = pids[3], xvfb = pids[4];
    services_ = folders[0];
    left_.insert(left_.end(), pids.begin(), pids.end());
    ASSERT_TRUE(fs::is_directory(services_)) << started;
    CloseOutput();

    // Whether the bus, the display and the metrics stand-in all still ran
    // when the step's stop came.
    std::string served;
    if (!c.deafStep) {
        tree.write("check-serving", "\n");
    }
    const int status = Stop(run, c, "run", false, [&] {
        if (c.deafStep || Await(tree, run, "step-stopping", "the step's stop").empty()) {
            return;
        }
        served = Alive(bus) && Alive(xvfb) && Alive(metricsd) ? "served" : "gone";
        tree.write("served-checked", "\n");
    });
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << "scripts/run ended " << Ended(status);
    const std::string err = ReadWhole(tree.outputs() + "/err.txt");
    if (c.output == Output::Files) {
        EXPECT_NE(err.find(std::string("run: stopped by ") + c.said + "\n"), std::string::npos) << err;
    }

    if (c.deafStep) {
        // Its programs cannot tell when they went, but the stand-ins were
        // stopped only after it.
        EXPECT_NE(err.find("run: step 10-wait did not end within 10 s of SIGTERM; killing what is left of it\n"),
                  std::string::npos)
            << err;
    } else {
        EXPECT_EQ(served, "served") << "the step's stop came after the stand-ins had gone";
    }
    EXPECT_FALSE(Alive(step)) << "the step outlived the run";
    EXPECT_FALSE(Alive(program)) << "the step's program outlived the run";
    EXPECT_FALSE(Alive(metricsd)) << "the metrics stand-in outlived the run";
    EXPECT_FALSE(Alive(bus)) << "the bus daemon outlived the run";
    EXPECT_FALSE(Alive(xvfb)) << "the display outlived the run";
    EXPECT_FALSE(fs::exists(services_)) << "the services folder outlived the run";
}

// The stops of a run, by how they come: each as it ends a running job.
const StopCase kCtrlC{"CtrlC", SIGINT, true, 130, "SIGINT"};
const StopCase kSigterm{"Sigterm", SIGTERM, false, 143, "SIGTERM"};
const StopCase kHangup{"Hangup", SIGHUP, true, 129, "SIGHUP"};
const StopCase kCtrlCPiped{"CtrlCWithItsOutputPipedToAReaderThatEndsWithIt", SIGINT, true, 130, "SIGINT", false,
                           Output::ClosedPipe};

INSTANTIATE_TEST_SUITE_P(DuringAStep, RunStopTest,
                         ::testing::Values(kCtrlC, kSigterm, kHangup,
                                           StopCase{"HangupAtAClosedTerminal", SIGHUP, true, 129, "SIGHUP", false,
                                                    Output::ClosedTerminal},
                                           kCtrlCPiped,
                                           StopCase{"SigtermToAStepThatIgnoresIt", SIGTERM, false, 143, "SIGTERM",
                                                    true},
                                           StopCase{"CtrlCToAStepProgramUnderTimeout", SIGINT, true, 130, "SIGINT",
                                                    false, Output::Files, true},
                                           StopCase{"SigtermAfterAStartWhoseDisplayMadeItsFileLate", SIGTERM, false,
                                                    143, "SIGTERM", false, Output::Files, false, true}),
                         CaseName);

// The stand-ins of what a script runs: each runs a child in the foreground,
// as cmake runs ninja, apt-get its methods and chromium its renderers,
// records both (and the folders it uses) in a file and runs until it is
// stopped. The build also ends well once the test has written `release`.
const char* const kBuildingCmake = R"STEP(#!/usr/bin/env bash
echo "cmake $*" >>"$(dirname "$0")/../calls"
[ "$1" = --build ] || exit 0
bash -c 'echo "$(readlink /proc/self/ns/pid) $PPID $$" >"$0"; for _ in $(seq 6000); do [ -e "$1" ] && exit 0; sleep 0.1; done; exit 1' \
  "$(dirname "$0")/../build-started" "$(dirname "$0")/../release"
)STEP";

// The build, whose running child starts another in a group of its own, as
// ninja starts a compile, just as a pause is made: as the runner is about
// to stop the job, which the shim marks (pause-stopping) and holds until
// that process has started. The record appears whole, by a rename: the
// shim lets the pause go as soon as the file exists.
const char* const kLateGroupCmake = R"STEP(#!/usr/bin/env bash
echo "cmake $*" >>"$(dirname "$0")/../calls"
[ "$1" = --build ] || exit 0
bash -c 'echo "$(readlink /proc/self/ns/pid) $PPID $$" >"$0/build-started"
for _ in $(seq 6000); do [ -e "$0/pause-stopping" ] && break; sleep 0.01; done
set -m
sleep 600 &
echo "$(readlink /proc/self/ns/pid) $!" >"$0/late-started.part"
mv "$0/late-started.part" "$0/late-started"
wait' "$(dirname "$0")/.."
)STEP";

const char* const kInstallingAptGet = R"STEP(#!/usr/bin/env bash
echo "apt-get $*" >>"$(dirname "$0")/../calls"
bash -c 'echo "$(readlink /proc/self/ns/pid) $PPID $$" >"$0"; exec sleep 600' "$(dirname "$0")/../install-started"
)STEP";

// The browser makes a temporary folder of its own, as Chromium does.
const char* const kBrowser = R"STEP(#!/usr/bin/env bash
for word; do case "$word" in --user-data-dir=*) profile=${word#*=} ;; esac; done
own=$(mktemp -d)
bash -c 'echo "$(readlink /proc/self/ns/pid) $PPID $$ $1" >"$0"; exec sleep 600' "$(dirname "$0")/../shot-started" "$(dirname "$profile") $own"
)STEP";

// ctest, in scripts/test's network namespace with its bus and display,
// running an end-to-end test that makes a temporary folder of its own and,
// as a test program does, ends at a stop without removing it.
const std::string kTestingCtest = "#!/usr/bin/env bash\nset -euo pipefail\n" + kFindServices + R"STEP(
bash -c 'own=$(mktemp -d); echo "$(readlink /proc/self/ns/pid) $PPID $$ $1 $own" >"$0"; exec sleep 600' "$(dirname "$0")/../tests-started" \
  "$services"
)STEP";

// scripts/deps, which starts a program in a group of its own (as sudo
// does) and then ends at the first signal, before that program: the stop
// must have found the program before it signalled.
const char* const kLeavingDeps = R"STEP(#!/bin/sh
timeout 600 bash -c 'echo "$(readlink /proc/self/ns/pid) $PPID $$" >"$0"; exec sleep 600' "$(dirname "$0")/../install-started" &
exec sleep 600
)STEP";

// A step whose own stop takes a few seconds, well within its grace.
const char* const kSlowToStopStep = R"STEP(
trap 'sleep 3; echo stopped >"$ROOT/step-stopped"; exit 0' TERM
sleep 600 &
echo "$(ids $$ $!)" >"$ROOT/step-started"
wait
)STEP";

// A step that shoots a page, as run steps 70 and 71 do, once it has
// recorded the processes of the run.
const char* const kShotStep = R"STEP(
echo "$(ids $$) $metricsd $services" >"$ROOT/step-started"
"$ROOT/scripts/page-shot" "http://127.0.0.1:9/" "$BUILD/shot.png" --size 1000x900 >/dev/null
)STEP";

// What the script runs when the stop comes. JobStart: nothing yet, as the
// runner of the script's first job starts late; once continued after a
// pause, the build. LateGroupBuild: the build, which starts a process in a
// group of its own as a pause is made. TimedStep: a step of scripts/run whose
// program runs under timeout, beside the services.
enum class Job { Build, Install, Shot, Tests, LeavingInstall, SlowToStopStep, JobStart, LateGroupBuild, TimedStep };

// Before the stop: a Ctrl-Z at the terminal, and then `fg` or not. Twice:
// Ctrl-Z pressed again (or held) until the script has stopped; then, with
// `fg`, the job ends and the stop comes in the script's next job; without,
// one more Ctrl-Z comes while it is paused. ThenContinueThenAgain: Ctrl-Z,
// `fg`, and Ctrl-Z again in the same job, which the stop finds paused.
enum class Pause { None, ThenContinue, Stays, TwiceThenContinue, TwiceStays, ThenContinueThenAgain };

struct JobStopCase {
    const char* name;
    const char* script;
    Job job;
    const char* jobName; // as the script's stop names it; none when no job runs
    StopCase stop;
    Pause pause = Pause::None;
    // The runner of each job starts late, as on a busy machine: well after
    // the script has gone on to wait for it.
    bool lateRunner = false;
};

void PrintTo(const JobStopCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string JobCaseName(const ::testing::TestParamInfo<JobStopCase>& info)
{
    return info.param.name;
}

// The process group of `pid`, or 0 when it is gone.
pid_t GroupOf(pid_t pid)
{
    const std::string text = ReadWhole("/proc/" + std::to_string(pid) + "/stat");
    const auto close = text.rfind(')');
    std::istringstream fields(close != std::string::npos ? text.substr(close + 1) : "");
    std::string state;
    pid_t parent = 0, group = 0;
    fields >> state >> parent >> group;
    return group;
}

// Whether `pid` is stopped or has a stop waiting. Its waiting signals are
// read first: the kernel takes a stop from them and marks the process
// stopped under one lock, so a stop is seen in one or the other.
bool Stopping(pid_t pid)
{
    std::istringstream status(ReadWhole("/proc/" + std::to_string(pid) + "/status"));
    unsigned long long waiting = 0;
    for (std::string key, value; status >> key && std::getline(status, value);) {
        if (key == "SigPnd:" || key == "ShdPnd:") {
            waiting |= std::stoull(value, nullptr, 16);
        }
    }
    return (waiting & (1ULL << (SIGSTOP - 1))) != 0 || State(pid) == 'T';
}

// A job left running would meet the next run's on the same tree (a build,
// an install), or hold a browser and its folders for good. A job that goes
// on while its script is paused holds the machine the pause was to free.
class JobStopTest : public StopFixture, public ::testing::WithParamInterface<JobStopCase> {};

TEST_P(JobStopTest, EndsTheWholeJobBeforeTheScriptEndsAndLeavesNoFolder)
{
    const JobStopCase& c = GetParam();
    if (c.job == Job::Install) {
        PAGORA_SKIP_UNLESS_ROOT("an install runs through sudo, which gains nothing in a namespace: it runs in a "
                                "process group of its own, not in a namespace whose every process this row can "
                                "hold to the stop");
    }
    std::vector<std::string> scripts = kRunScripts;
    scripts[0] = c.script;
    std::vector<std::string> args;
    // What the stand-ins record, in the order they start.
    std::vector<std::string> records;
    if (c.job == Job::Install && scripts[0] != "deps") {
        scripts.push_back("deps");
    } else if (c.job == Job::Shot && scripts[0] != "page-shot") {
        scripts.push_back("page-shot");
    }
    ScriptTree tree(scripts);
    if (c.lateRunner || c.job == Job::JobStart) {
        // SIGINT, which the shell's child ignores before it runs the runner
        // (as a shell without job control starts a command in the background).
        tree.addEnvironment(std::string("LD_PRELOAD=") + LATE_CHILD_SHIM);
        tree.addEnvironment("LATE_IGNORE_SIGNAL=" + std::to_string(SIGINT));
        tree.addEnvironment("LATE_MS=1500");
        tree.addEnvironment("LATE_MARK=" + tree.root() + "/job-late");
    }
    if (c.job == Job::LateGroupBuild) {
        // The runner's stop of the job at a pause, held until the build has
        // started one more process.
        tree.addEnvironment(std::string("LD_PRELOAD=") + LATE_CHILD_SHIM);
        tree.addEnvironment("LATE_KILL_SIGNAL=" + std::to_string(SIGSTOP));
        tree.addEnvironment("LATE_MARK=" + tree.root() + "/pause-stopping");
        tree.addEnvironment("LATE_UNTIL=" + tree.root() + "/late-started");
        tree.addEnvironment("LATE_MS=30000");
    }
    switch (c.job) {
    case Job::JobStart:
    case Job::Build:
    case Job::LateGroupBuild:
        RunsSteps(tree, kWaitingStep, kMetricsd);
        tree.writeProgram("tools/cmake", c.job == Job::LateGroupBuild ? kLateGroupCmake : kBuildingCmake);
        records = {c.job == Job::JobStart ? "job-late" : "build-started"};
        break;
    case Job::TimedStep:
        RunsSteps(tree, kTimedStep, kMetricsd);
        records = {"step-started"};
        break;
    case Job::Install:
        tree.write("scripts/debian-packages.txt", "pagora-missing\n");
        tree.writeProgram("tools/apt-get", kInstallingAptGet);
        // As root, deps calls apt-get itself; else through sudo, which it
        // first asks whether a password is wanted (-n).
        tree.writeProgram("tools/sudo", "#!/bin/sh\n[ \"$1\" != -n ] || shift\nexec \"$@\"\n");
        records = {"install-started"};
        break;
    case Job::Shot:
        tree.writeProgram("tools/chromium", kBrowser);
        if (std::string(c.script) == "run") {
            RunsSteps(tree, kShotStep, kMetricsd, "10-shot");
            records = {"step-started", "shot-started"};
        } else {
            args = {"http://127.0.0.1:9/", tree.root() + "/shot.png"};
            records = {"shot-started"};
        }
        break;
    case Job::Tests:
        tree.writeProgram("scripts/deps", "#!/bin/sh\nexit 0\n");
        tree.writeProgram("tools/ctest", kTestingCtest);
        tree.write("build/CMakeCache.txt", ""); // as the build's stand-in would have left it
        records = {"tests-started"};
        break;
    case Job::LeavingInstall:
        tree.writeProgram("scripts/deps", kLeavingDeps);
        records = {"install-started"};
        break;
    case Job::SlowToStopStep:
        RunsSteps(tree, kSlowToStopStep, kMetricsd);
        records = {"step-started"};
        break;
    }

    pid_t run = -1;
    std::string started;
    std::vector<pid_t> pids;
    std::vector<std::string> folders;
    std::vector<std::string> spaces;
    // Notes the pids, folders and namespaces of what a stand-in recorded.
    auto note = [&](const std::string& text) {
        started += text + " ";
        const size_t known = pids.size();
        ReadRecord(text, pids, folders, &spaces);
        left_.insert(left_.end(), pids.begin() + known, pids.end());
    };
    int output = -1;
    ASSERT_NO_FATAL_FAILURE(OpenOutput(c.stop, output));
    for (const std::string& record : records) {
        const std::string text = run < 0 ? StartUntil(tree, record, "the job's start", run, output, c.script, args)
                                         : Await(tree, run, record, "the job's start");
        if (output >= 0) {
            close(output);
            output = -1;
        }
        ASSERT_FALSE(text.empty());
        note(text);
    }

    // The shell's child that is to run the runner, held before it does.
    const pid_t late = c.job == Job::JobStart ? pids.at(0) : -1;
    if (c.pause != Pause::None) {
        // The job's own two processes, which each stand-in records first;
        // the shell's child, while it is held.
        std::vector<pid_t> job(pids.begin(), pids.begin() + std::min<size_t>(pids.size(), 2));
        const bool twice = c.pause == Pause::TwiceThenContinue || c.pause == Pause::TwiceStays;
        if (c.job == Job::TimedStep) {
            // The pause comes once timeout has a group of its own.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (GroupOf(job.at(1)) != job.at(1) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ASSERT_EQ(GroupOf(job.at(1)), job.at(1)) << "timeout took no group of its own within 20 s";
        }
        ASSERT_EQ(kill(-run, SIGTSTP), 0);
        if (twice) {
            // Again while the first pause is being made, until it is made.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            do {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ASSERT_EQ(kill(-run, SIGTSTP), 0);
            } while (State(run) != 'T' && std::chrono::steady_clock::now() < deadline);
        }
        AwaitStopped({run}, true, "the script at Ctrl-Z");
        if (c.job == Job::LateGroupBuild) {
            const std::string text = Await(tree, run, "late-started", "the build's process started at the pause");
            ASSERT_FALSE(text.empty());
            note(text);
            job.push_back(pids.back());
        }
        AwaitStopped(job, true, std::string("what ") + c.script + " runs, at Ctrl-Z");
        if (c.job == Job::LateGroupBuild) {
            AwaitAllStopped(spaces.at(0), true, "every process of the build, at Ctrl-Z");
        }
        if (c.job == Job::TimedStep) {
            // The services run on.
            for (const pid_t service : std::vector<pid_t>(pids.begin() + 2, pids.end())) {
                EXPECT_FALSE(Stopping(service))
                    << "the pause stopped process " << service << " of the services (" << started << ")";
            }
        }
        if (c.pause == Pause::TwiceStays) {
            // Also to the runner, which continues the paused script for a stop.
            ASSERT_EQ(kill(-run, SIGTSTP), 0);
        }
        if (c.pause == Pause::ThenContinue || c.pause == Pause::TwiceThenContinue ||
            c.pause == Pause::ThenContinueThenAgain) {
            ASSERT_EQ(kill(-run, SIGCONT), 0);
            AwaitStopped(job, false, std::string("what ") + c.script + " runs, once continued");
            if (c.job == Job::LateGroupBuild) {
                AwaitAllStopped(spaces.at(0), false, "every process of the build, once continued");
            }
        }
        if (c.pause == Pause::ThenContinueThenAgain) {
            ASSERT_EQ(kill(-run, SIGTSTP), 0);
            AwaitStopped({run}, true, "the script at the second Ctrl-Z");
            AwaitStopped(job, true, std::string("what ") + c.script + " runs, at the second Ctrl-Z");
        }
        if (c.pause == Pause::TwiceThenContinue) {
            // Continued, the script goes on once its job has ended.
            tree.write("release", "\n");
            const std::string text = Await(tree, run, "step-started", "the step after the continued build");
            ASSERT_FALSE(text.empty());
            note(text);
        }
        if (c.job == Job::JobStart && c.pause == Pause::ThenContinue) {
            const std::string text = Await(tree, run, "build-started", "the build once its runner had started");
            ASSERT_FALSE(text.empty());
            note(text);
        }
    }
    CloseOutput();
    const bool paused =
        c.pause == Pause::Stays || c.pause == Pause::TwiceStays || c.pause == Pause::ThenContinueThenAgain;
    const int status = Stop(run, c.stop, c.script, paused);
    ASSERT_NE(status, -1);
    // Checked at once: whatever the script left would still run now.
    for (const pid_t pid : pids) {
        EXPECT_TRUE(pid == late || !Alive(pid))
            << "process " << pid << " of what " << c.script << " ran outlived it (" << started << ")";
    }
    for (const std::string& space : spaces) {
        for (const pid_t pid : Members(space)) {
            ADD_FAILURE() << "process " << pid << " (" << ReadWhole("/proc/" + std::to_string(pid) + "/cmdline")
                          << ", state '" << State(pid) << "') of " << space << " outlived " << c.script;
        }
    }
    if (late > 0) {
        // Ended by the stop, or, where it ran on, by the parent-death signal.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Alive(late) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_FALSE(Alive(late)) << "the held child outlived the script by 10 s";
    }
    for (const std::string& folder : folders) {
        EXPECT_FALSE(fs::exists(folder)) << folder << " outlived the script";
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.stop.status)
        << "scripts/" << c.script << " ended " << Ended(status);
    const std::string err = ReadWhole(tree.outputs() + "/err.txt");
    const std::string script = c.script;
    // Else its words went where nothing could read them.
    const bool said = c.stop.output == Output::Files;
    if (c.jobName == nullptr) {
        EXPECT_EQ(err.find(script + ": " + c.stop.said + ": stopping "), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(tree.root() + "/build-started")) << "the build started after the stop";
    } else if (said) {
        EXPECT_NE(err.find(script + ": " + c.stop.said + ": stopping " + c.jobName + "\n"), std::string::npos)
            << err;
    }
    if (said) {
        EXPECT_NE(err.find(script + ": stopped by " + c.stop.said + "\n"), std::string::npos) << err;
    }
    // Each of them ends at its SIGTERM, paused or not, if it is let.
    EXPECT_EQ(err.find("did not end within 10 s"), std::string::npos) << err;
    if ((c.job == Job::Build || c.job == Job::LateGroupBuild || c.job == Job::Install) &&
        c.pause != Pause::TwiceThenContinue) {
        EXPECT_FALSE(fs::exists(tree.root() + "/step-started")) << "a step ran after the stop";
    }
    if (c.job == Job::SlowToStopStep) {
        EXPECT_EQ(ReadWhole(tree.root() + "/step-stopped"), "stopped\n") << "the step's own stop was cut short";
    }
}

INSTANTIATE_TEST_SUITE_P(
    WhileItRuns, JobStopTest,
    ::testing::Values(JobStopCase{"CtrlC", "run", Job::Build, "the build", kCtrlC},
                      JobStopCase{"Sigterm", "run", Job::Build, "the build", kSigterm},
                      JobStopCase{"Hangup", "run", Job::Build, "the build", kHangup},
                      JobStopCase{"RunSigtermDuringDeps", "run", Job::Install, "scripts/deps", kSigterm},
                      JobStopCase{"RunHangupDuringDeps", "run", Job::Install, "scripts/deps", kHangup},
                      JobStopCase{"DepsSigterm", "deps", Job::Install, "apt-get update", kSigterm},
                      JobStopCase{"RunCtrlCDuringAShot", "run", Job::Shot, "step 10-shot", kCtrlC},
                      JobStopCase{"RunHangupDuringAShot", "run", Job::Shot, "step 10-shot", kHangup},
                      JobStopCase{"PageShotCtrlC", "page-shot", Job::Shot, "chromium", kCtrlC},
                      JobStopCase{"PageShotSigterm", "page-shot", Job::Shot, "chromium", kSigterm},
                      JobStopCase{"TestSigterm", "test", Job::Build, "the build", kSigterm},
                      JobStopCase{"TestCtrlCDuringTheBuildWithItsOutputPipedToAReaderThatEndsWithIt", "test",
                                  Job::Build, "the build", kCtrlCPiped},
                      JobStopCase{"TestSigtermDuringItsTests", "test", Job::Tests, "the tests", kSigterm},
                      JobStopCase{"TestCtrlCDuringItsTests", "test", Job::Tests, "the tests", kCtrlC},
                      JobStopCase{"BenchSigterm", "bench", Job::Build, "the build", kSigterm},
                      JobStopCase{"RunSigtermToDepsThatEndBeforeWhatTheyStarted", "run", Job::LeavingInstall,
                                  "scripts/deps", kSigterm},
                      JobStopCase{"RunSigtermToAStepSlowToStop", "run", Job::SlowToStopStep, "step 10-wait",
                                  kSigterm},
                      JobStopCase{"RunCtrlCToAStepSlowToStop", "run", Job::SlowToStopStep, "step 10-wait", kCtrlC},
                      JobStopCase{"RunHangupToAStepSlowToStop", "run", Job::SlowToStopStep, "step 10-wait",
                                  kHangup},
                      JobStopCase{"RunCtrlZThenFgThenCtrlCDuringTheBuild", "run", Job::Build, "the build", kCtrlC,
                                  Pause::ThenContinue},
                      JobStopCase{"TestSigtermWhilePausedDuringItsTests", "test", Job::Tests, "the tests", kSigterm,
                                  Pause::Stays},
                      JobStopCase{"RunCtrlZTwiceThenFgThenCtrlCInTheNextStep", "run", Job::Build, "step 10-wait",
                                  kCtrlC, Pause::TwiceThenContinue},
                      JobStopCase{"RunCtrlZTwiceThenAgainThenSigtermDuringTheBuild", "run", Job::Build, "the build",
                                  kSigterm, Pause::TwiceStays},
                      JobStopCase{"RunCtrlZThenFgThenCtrlCDuringTheBuildWhoseRunnerStartedLate", "run", Job::Build,
                                  "the build", kCtrlC, Pause::ThenContinue, true},
                      JobStopCase{"RunCtrlZTwiceThenAgainThenSigtermDuringTheBuildWhoseRunnerStartedLate", "run",
                                  Job::Build, "the build", kSigterm, Pause::TwiceStays, true},
                      JobStopCase{"RunSigtermWhileTheRunnerOfItsFirstJobStarts", "run", Job::JobStart, nullptr,
                                  kSigterm},
                      JobStopCase{"RunCtrlCWhileTheRunnerOfItsFirstJobStarts", "run", Job::JobStart, nullptr,
                                  kCtrlC},
                      JobStopCase{"RunCtrlZWhileTheRunnerOfItsFirstJobStartsThenFgThenCtrlCDuringTheBuild", "run",
                                  Job::JobStart, "the build", kCtrlC, Pause::ThenContinue},
                      JobStopCase{"RunCtrlZThenFgThenCtrlZAgainThenSigtermDuringTheBuild", "run", Job::Build,
                                  "the build", kSigterm, Pause::ThenContinueThenAgain},
                      JobStopCase{"RunCtrlCWhilePausedDuringTheBuild", "run", Job::Build, "the build", kCtrlC,
                                  Pause::Stays},
                      JobStopCase{"RunHangupWhilePausedDuringTheBuild", "run", Job::Build, "the build", kHangup,
                                  Pause::Stays},
                      JobStopCase{"RunCtrlZThenFgThenCtrlCDuringAStepUnderTimeoutBesideTheServices", "run",
                                  Job::TimedStep, "step 10-wait", kCtrlC, Pause::ThenContinue},
                      JobStopCase{"RunCtrlZThenFgThenCtrlCDuringABuildThatStartsAGroupAsThePauseIsMade", "run",
                                  Job::LateGroupBuild, "the build", kCtrlC, Pause::ThenContinue}),
    JobCaseName);

// ctest, whose test runs a child in a session of its own and then waits
// for the word in `go`: "pipe", to write to its output, whose reader has
// ended (as `| head -6` ends), and die of it; "crash", to crash.
const std::string kEndingCtest = "#!/usr/bin/env bash\nset -euo pipefail\n" + kFindServices + R"STEP(
here=$(dirname "$0")/..
setsid bash -c 'echo "$(readlink /proc/self/ns/pid) $PPID $$ $1 $2" >"$0.part"; mv "$0.part" "$0"; exec sleep 600' \
  "$here/tests-started" "$services" "$TMPDIR" &
# Its own stop, which it must be given when the script dies.
trap 'echo ran >"$here/own-stop"; exit 143' TERM
for _ in $(seq 600); do [ -s "$here/go" ] && break; sleep 0.05; done
case "$(cat "$here/go")" in
  pipe) while :; do echo output; done ;;
  crash) kill -SEGV $$ ;;
esac
)STEP";

// How scripts/test's tests end: their main process by itself, its output's
// reader gone or by a crash, or the script killed outright.
enum class Ending { Pipe, Crash, ScriptKilled };

struct EndCase {
    const char* name;
    Ending ending;
    int status; // the script's, or the signal that killed it
};

void PrintTo(const EndCase& c, std::ostream* out)
{
    *out << c.name;
}

// Whatever ends first, nothing the script started runs on: not a test's
// child in a session of its own (it would run on with no limit, its folders
// and services gone), not the bus, not the display.
class EndTest : public StopFixture, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndTest, LeavesNothingOfWhatTheScriptStartedRunning)
{
    const EndCase& c = GetParam();
    std::vector<std::string> scripts = kRunScripts;
    scripts[0] = "test";
    ScriptTree tree(scripts);
    tree.writeProgram("scripts/deps", "#!/bin/sh\nexit 0\n");
    tree.writeProgram("tools/ctest", kEndingCtest);
    tree.write("build/CMakeCache.txt", "");
    int output = -1;
    if (c.ending == Ending::Pipe) {
        ASSERT_NO_FATAL_FAILURE(OpenOutput(kCtrlCPiped, output));
    }
    pid_t run = -1;
    const std::string started = StartUntil(tree, "tests-started", "the test's start", run, output, "test");
    if (output >= 0) {
        close(output);
    }
    ASSERT_FALSE(started.empty());
    std::vector<pid_t> pids;
    std::vector<std::string> folders, spaces;
    ReadRecord(started, pids, folders, &spaces);
    left_.insert(left_.end(), pids.begin(), pids.end());
    ASSERT_EQ(pids.size(), 4u) << started; // ctest, the test's child, the bus, the display

    if (c.ending == Ending::ScriptKilled) {
        ASSERT_EQ(kill(run, SIGKILL), 0);
    } else {
        CloseOutput();
        tree.write("go", c.ending == Ending::Pipe ? "pipe\n" : "crash\n");
    }
    const int status = fakehttp::WaitForEnd(run, 60000);
    ASSERT_NE(status, -1) << "scripts/test did not end within 60 s";
    if (c.ending == Ending::ScriptKilled) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.status) << "scripts/test ended " << Ended(status);
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << "scripts/test ended " << Ended(status);
    }
    // Ended by the kernel, which may take a moment after the script.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (const pid_t pid : pids) {
        while (Alive(pid) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_FALSE(Alive(pid)) << "process " << pid << " (" << ReadWhole("/proc/" + std::to_string(pid) + "/cmdline")
                                 << ") outlived scripts/test by 10 s (" << started << ")";
    }
    if (c.ending == Ending::ScriptKilled) {
        // The job was ended as at a stop, so that its own clean-up ran.
        EXPECT_EQ(ReadWhole(tree.root() + "/own-stop"), "ran\n") << "the tests got no SIGTERM of their own";
        // Killed outright, the script removed nothing; the next run does.
        std::vector<std::string> left;
        for (const std::string& folder : folders) {
            if (fs::exists(folder)) {
                left.push_back(folder);
            }
        }
        EXPECT_FALSE(left.empty()) << "the killed run's folders went, yet nothing could remove them";
        tree.writeProgram("tools/ctest", "#!/bin/sh\nexit 0\n");
        const ProgramRun next = tree.run("test", {});
        EXPECT_EQ(next.status, 0) << next.err;
        for (const std::string& folder : left) {
            EXPECT_FALSE(fs::exists(folder)) << folder << ", left by a run killed outright, outlived the next run";
        }
    }
    for (const std::string& folder : folders) {
        if (c.ending != Ending::ScriptKilled) {
            EXPECT_FALSE(fs::exists(folder)) << folder << " outlived the script";
        }
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
}

INSTANTIATE_TEST_SUITE_P(WhateverEndsFirst, EndTest,
                         ::testing::Values(EndCase{"TestsDieOfAReaderThatEnded", Ending::Pipe, 128 + SIGPIPE},
                                           EndCase{"TestsCrash", Ending::Crash, 128 + SIGSEGV},
                                           EndCase{"ScriptKilledOutrightDuringItsTests", Ending::ScriptKilled,
                                                   SIGKILL}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// A stop that comes as a service starts, while the shell forked to run its
// runner has not yet run it and may lose a signal (the shim plays that for
// the third service, the metrics stand-in): by the reader of the run's
// output closing, as `scripts/run | head -3` does, or by SIGTERM. The run
// ends within its bound all the same, and nothing of it is left.
enum class ServiceStop { ReaderCloses, Sigterm };

struct ServiceStartCase {
    const char* name;
    ServiceStop stop;
};

void PrintTo(const ServiceStartCase& c, std::ostream* out)
{
    *out << c.name;
}

// A step that writes until its reader has gone.
const char* const kTalkingStep = R"STEP(#!/usr/bin/env bash
while :; do echo "the step runs"; sleep 0.1; done
)STEP";

class ServiceStartTest : public StopFixture, public ::testing::WithParamInterface<ServiceStartCase> {};

TEST_P(ServiceStartTest, EndsTheRunWithinItsBoundAndLeavesNothing)
{
    const ServiceStartCase& c = GetParam();
    ScriptTree tree(kRunScripts);
    RunsSteps(tree, "", kMetricsd);
    // Not waiting for the metrics stand-in, which is still starting.
    tree.writeProgram("scripts/run.d/10-wait.sh", kTalkingStep);
    const std::string starts = tree.root() + "/service-starts";
    tree.addEnvironment(std::string("LD_PRELOAD=") + LATE_CHILD_SHIM);
    tree.addEnvironment("LATE_AT_SETPGID=1");
    tree.addEnvironment("LATE_NTH=3");
    tree.addEnvironment("LATE_MARK=" + starts);
    tree.addEnvironment("LATE_LOSE_SIGNAL=" + std::to_string(SIGTERM));
    tree.addEnvironment("LATE_MS=1500");
    int output = -1;
    if (c.stop == ServiceStop::ReaderCloses) {
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0) << "no pipe: " << errno;
        held_ = ends[0];
        output = ends[1];
        ASSERT_EQ(fcntl(held_, F_SETFL, O_NONBLOCK), 0);
    }
    // Its words to a file: they say whether a wait for a service ran out.
    const pid_t run = tree.start("run", {}, output, true);
    if (output >= 0) {
        close(output);
    }
    ASSERT_GT(run, 0);
    left_.push_back(run);

    // Until the third service's start waits; what the run writes meanwhile
    // is read, as its reader would.
    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (bool starting = false; !starting;) {
        const std::string text = ReadWhole(starts);
        starting = std::count(text.begin(), text.end(), '\n') >= 3;
        char buffer[4096];
        ssize_t got = 0;
        while (held_ >= 0 && (got = read(held_, buffer, sizeof buffer)) > 0) {
            said.append(buffer, static_cast<size_t>(got));
        }
        if (!starting && (std::chrono::steady_clock::now() > deadline || !Alive(run))) {
            kill(-run, SIGKILL);
            FAIL() << "the metrics stand-in's start did not come within 60 s; the run said:\n"
                   << said << ReadWhole(tree.outputs() + "/err.txt");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (c.stop == ServiceStop::Sigterm) {
        said = ReadWhole(tree.outputs() + "/out.txt");
    }
    const auto bus = said.find("unix:path=");
    const auto socket = said.find("/bus/bus.socket", bus);
    ASSERT_TRUE(bus != std::string::npos && socket != std::string::npos) << said;
    services_ = said.substr(bus + 10, socket - bus - 10);
    const std::vector<pid_t> served = ServicesOf(services_);
    left_.insert(left_.end(), served.begin(), served.end());
    std::istringstream lines(ReadWhole(starts));
    pid_t starting = -1;
    for (int i = 0; i < 3; ++i) {
        lines >> starting;
    }
    left_.push_back(starting);

    if (c.stop == ServiceStop::ReaderCloses) {
        CloseOutput();
    } else {
        ASSERT_EQ(kill(run, SIGTERM), 0);
    }
    const int status = fakehttp::WaitForEnd(run, 60000);
    ASSERT_NE(status, -1) << "scripts/run did not end within 60 s of its stop as a service started:\n"
                          << ReadWhole(tree.outputs() + "/err.txt");
    if (c.stop == ServiceStop::ReaderCloses) {
        // Its step, or itself, met the closed pipe.
        EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) ||
                    (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGPIPE))
            << "scripts/run ended " << Ended(status);
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << "scripts/run ended " << Ended(status);
    }
    // Each service ended by its stop, not killed when the wait for it ran out.
    const std::string err = ReadWhole(tree.outputs() + "/err.txt");
    EXPECT_EQ(err.find("did not end within"), std::string::npos) << err;
    EXPECT_FALSE(Alive(starting)) << "the metrics stand-in's start outlived the run";
    EXPECT_FALSE(Alive(served.at(0))) << "the bus daemon outlived the run";
    EXPECT_FALSE(Alive(served.at(1))) << "the display outlived the run";
    EXPECT_FALSE(fs::exists(services_)) << "the services folder outlived the run";
}

INSTANTIATE_TEST_SUITE_P(AsAServiceStarts, ServiceStartTest,
                         ::testing::Values(ServiceStartCase{"ItsReaderCloses", ServiceStop::ReaderCloses},
                                           ServiceStartCase{"Sigterm", ServiceStop::Sigterm}),
                         [](const ::testing::TestParamInfo<ServiceStartCase>& info) {
                             return std::string(info.param.name);
                         });

// The run has said it is done and its clean-up waits for the metrics
// stand-in to end when the stop comes: the stop is ignored, the clean-up
// goes on to the bus, the display and their folder, and the status stays
// the run's own.
class RunCleanUpStopTest : public RunStopTest {};

TEST_P(RunCleanUpStopTest, IsIgnoredAndTheCleanUpFinishes)
{
    const StopCase& c = GetParam();
    ScriptTree tree(kRunScripts);
    RunsSteps(tree, kQuickStep, kHeldMetricsd);

    pid_t run = -1;
    const std::string started = StartUntil(tree, "step-started", "the step's start", run);
    ASSERT_FALSE(started.empty());
    std::vector<pid_t> pids;
    std::vector<std::string> folders;
    ReadRecord(started, pids, folders);
    ASSERT_EQ(pids.size(), 3u) << started;
    ASSERT_EQ(folders.size(), 1u) << started;
    const pid_t metricsd = pids[0], bus = pids[1], xvfb = pids[2];
    services_ = folders[0];
    left_.insert(left_.end(), pids.begin(), pids.end());
    ASSERT_FALSE(Await(tree, run, "metricsd-stopping", "the clean-up's stop of the metrics stand-in").empty());
    EXPECT_NE(ReadWhole(tree.outputs() + "/out.txt").find("run: done\n"), std::string::npos);

    // The stop is pending for the script before the stand-in can end.
    ASSERT_EQ(kill(c.terminal ? -run : run, c.signal), 0);
    tree.write("release", "\n");
    const int status = fakehttp::WaitForEnd(run, 30000);
    ASSERT_NE(status, -1) << "scripts/run did not end within 30 s of the stand-in's release";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << "scripts/run ended " << Ended(status);
    const std::string err = ReadWhole(tree.outputs() + "/err.txt");
    EXPECT_EQ(err.find("run: stopped by"), std::string::npos) << err;
    EXPECT_FALSE(Alive(metricsd)) << "the metrics stand-in outlived the run";
    EXPECT_FALSE(Alive(bus)) << "the bus daemon outlived the run";
    EXPECT_FALSE(Alive(xvfb)) << "the display outlived the run";
    EXPECT_FALSE(fs::exists(services_)) << "the services folder outlived the run";
}

INSTANTIATE_TEST_SUITE_P(DuringTheCleanUp, RunCleanUpStopTest,
                         ::testing::Values(StopCase{"CtrlC", SIGINT, true, 0, ""},
                                           StopCase{"Sigterm", SIGTERM, false, 0, ""},
                                           StopCase{"Hangup", SIGHUP, true, 0, ""}),
                         CaseName);

// The runner that `run` (scripts/run) has started for its job `name`, or
// -1 while there is none: a child of the script whose words name the job.
pid_t JobRunner(pid_t run, const std::string& name)
{
    const std::string pid = std::to_string(run);
    std::istringstream children(ReadWhole("/proc/" + pid + "/task/" + pid + "/children"));
    for (pid_t child = 0; children >> child;) {
        std::string words = ReadWhole("/proc/" + std::to_string(child) + "/cmdline");
        std::replace(words.begin(), words.end(), '\0', ' ');
        if (words.find(" --name run: " + name + " ") != std::string::npos) {
            return child;
        }
    }
    return -1;
}

// A Ctrl-C at a job's first instant, as the shell that is to run one of the
// script's functions (the build) gets the script's state: it gets it whole
// or the job does not start, so the script says the stop's words and no
// other, never those of a job that ran on half its state ("pagora_build:
// command not found"). The Ctrl-C comes at the first sight of the build's
// runner, start after start, for the moment it meets differs each time. As
// on a busy machine, the runner's first process passes the stop on to the
// job late (the shim): a job that started on half its state has the time
// to run it.
class JobStartStopTest : public StopFixture {};

TEST_F(JobStartStopTest, ACtrlCAsAJobGetsTheScriptsStateSaysOnlyTheStopsWords)
{
    ScriptTree tree({"run", "jobs.sh"});
    tree.addEnvironment(std::string("LD_PRELOAD=") + LATE_CHILD_SHIM);
    tree.addEnvironment("LATE_KILL_SIGNAL=" + std::to_string(SIGTERM));
    tree.addEnvironment("LATE_MS=300");
    tree.writeProgram("scripts/deps", "#!/bin/sh\nexit 0\n");
    // Stopped, whenever it starts.
    tree.writeProgram("tools/cmake", "#!/bin/sh\nexec sleep 600\n");
    const std::string stopped = "run: stopped by SIGINT\n";
    for (int start = 1; start <= 12; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        const pid_t run = tree.start("run", {});
        ASSERT_GT(run, 0);
        left_.push_back(run);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (JobRunner(run, "the build") < 0) {
            if (std::chrono::steady_clock::now() > deadline || !Alive(run)) {
                kill(-run, SIGKILL);
                FAIL() << "the build's runner did not start within 60 s; the script said:\n"
                       << ReadWhole(tree.outputs() + "/err.txt");
            }
            std::this_thread::yield();
        }
        ASSERT_EQ(kill(-run, SIGINT), 0);
        const int status = fakehttp::WaitForEnd(run, 60000);
        if (status == -1) {
            kill(-run, SIGKILL);
            FAIL() << "scripts/run did not end within 60 s of its Ctrl-C";
        }
        const std::string err = ReadWhole(tree.outputs() + "/err.txt");
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << "scripts/run ended " << Ended(status) << ":\n"
                                                                      << err;
        // The stop names the job unless it came before the script had noted it.
        if (err != "run: SIGINT: stopping the build\n" + stopped) {
            ASSERT_EQ(err, stopped);
        }
    }
}

}  // namespace
