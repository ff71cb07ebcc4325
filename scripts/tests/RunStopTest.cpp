// A stop of scripts/run, by Ctrl-C at its terminal (SIGINT to its whole
// process group), by SIGTERM to the script alone (a timeout, a CI cancel) or
// by its terminal closing (SIGHUP to its group): while a step runs, the step
// ends first, while the bus and the display still serve it, then the
// stand-ins, then their folder; while it builds, the whole build ends before
// the script does; while it is already ending, the stop is ignored and the
// clean-up finishes. Nothing of the run is left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ScriptTree.h"

namespace {

namespace fs = std::filesystem;

// The start of a step: it records the processes of the run (the bus, the
// display, the metrics stand-in) and the services' folder.
const char* const kRecordingStep = R"STEP(#!/usr/bin/env bash
set -euo pipefail
runs() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null) || return 1
  [ "${state%% *}" != Z ]
}
socket=${VESK_BUS_ADDRESS#unix:path=}
socket=${socket%%,*}
services=${socket%/bus/bus.socket}
bus=$(head -n1 "$services/bus/bus.pid")
# The display is the process that writes the services' Xvfb log.
xvfb=""
for out in /proc/[0-9]*/fd/1; do
  [ "$(readlink "$out" 2>/dev/null)" != "$services/xvfb.log" ] || xvfb=$(basename "$(dirname "$(dirname "$out")")")
done
for _ in $(seq 100); do [ -s "$ROOT/metricsd.pid" ] && break; sleep 0.1; done
metricsd=$(cat "$ROOT/metricsd.pid")
)STEP";

// A step that then waits in a program of its own until it is stopped; its
// stop notes whether the bus, the display and the metrics stand-in were all
// still running when it came.
const char* const kWaitingStep = R"STEP(
trap 'if runs "$bus" && runs "$xvfb" && runs "$metricsd"; then echo served; else echo gone; fi >"$ROOT/step-ended"' EXIT
sleep 600 &
echo "$$ $! $bus $xvfb $metricsd $services" >"$ROOT/step-started"
wait
)STEP";

// A step whose program, as the step itself, ignores SIGTERM.
const char* const kDeafStep = R"STEP(
trap '' TERM
sleep 600 &
echo "$$ $! $bus $xvfb $metricsd $services" >"$ROOT/step-started"
wait
)STEP";

// A step that ends at once, so that the run ends.
const char* const kQuickStep = R"STEP(
echo "$bus $xvfb $metricsd $services" >"$ROOT/step-started"
)STEP";

// The metrics daemon's stand-in ends on SIGINT and SIGTERM, as the real one,
// which sets its own handlers: also when started with SIGINT ignored, as a
// shell without job control starts a program in the background.
const char* const kMetricsd = R"STEP(#!/usr/bin/env bash
[ -n "${METRICSD_SIGINT:-}" ] || METRICSD_SIGINT=default exec env --default-signal=INT "$0" "$@"
echo "$$" >"$(dirname "$0")/../../metricsd.pid"
trap 'kill "$child"; exit 0' INT TERM
sleep 600 &
child=$!
wait
)STEP";

// The metrics stand-in, which on its stop says so in metricsd-stopping, then
// ends only once the test has written `release` (a minute at most), so that
// a test can stop the run while its clean-up waits for it.
const char* const kHeldMetricsd = R"STEP(#!/usr/bin/env bash
[ -n "${METRICSD_SIGINT:-}" ] || METRICSD_SIGINT=default exec env --default-signal=INT "$0" "$@"
root=$(cd "$(dirname "$0")/../.." && pwd)
echo "$$" >"$root/metricsd.pid"
held() {
  echo stopping >"$root/metricsd-stopping"
  for _ in $(seq 1200); do [ -e "$root/release" ] && break; sleep 0.05; done
  kill "$child"
  exit 0
}
trap held INT TERM
sleep 600 &
child=$!
wait
)STEP";

// The build's stand-in: cmake --build runs a child in the foreground, as
// cmake runs ninja, which records both and runs until it is stopped.
const char* const kBuildingCmake = R"STEP(#!/usr/bin/env bash
echo "cmake $*" >>"$(dirname "$0")/../calls"
[ "$1" = --build ] || exit 0
bash -c 'echo "$PPID $$" >"$0"; exec sleep 600' "$(dirname "$0")/../build-started"
)STEP";

// What scripts/run needs to get as far as its steps.
const std::vector<std::string> kRunScripts{"run", "jobs.sh", "services.sh", "bus", "bus.conf"};

struct StopCase {
    const char* name;
    int signal;
    bool terminal; // to the whole process group, as a terminal's Ctrl-C or hang-up
    int status;
    const char* said;
    bool deafStep = false;       // the step's program ignores SIGTERM
    bool closedTerminal = false; // the run's output goes to a terminal that closes before the stop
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

class RunStopTest : public ::testing::TestWithParam<StopCase> {
protected:
    void TearDown() override
    {
        // Whatever the test asserted, nothing it started outlives it.
        for (const pid_t pid : left_) {
            if (pid > 0 && Alive(pid)) {
                kill(pid, SIGKILL);
            }
        }
        if (!services_.empty()) {
            std::error_code ignored;
            fs::remove_all(services_, ignored);
        }
    }

    // A tree whose scripts/run gets as far as its steps: its deps succeed.
    static void RunsSteps(const ScriptTree& tree, const char* step, const char* metricsd)
    {
        tree.writeProgram("scripts/deps", "#!/bin/sh\nexit 0\n");
        tree.writeProgram("scripts/run.d/10-wait.sh", std::string(kRecordingStep) + step);
        tree.writeProgram("build-run/bin/fake-metricsd", metricsd);
    }

    // Starts scripts/run (its output to `terminal` when one is given) as
    // `run` and returns what Await() gives for `name`; "", having failed the
    // test, when it did not start.
    std::string StartUntil(const ScriptTree& tree, const std::string& name, const char* what, pid_t& run,
                           int terminal = -1)
    {
        run = tree.start("run", {}, terminal);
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
                ADD_FAILURE() << what << " did not happen within 60 s (no " << name << "); scripts/run said:\n"
                              << ReadWhole(tree.outputs() + "/err.txt");
                return "";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return ReadWhole(file);
    }

    // Sends the case's stop to the run; its status once it has ended, or -1,
    // having failed the test, when it does not end within 60 s (a step that
    // ignores its stop has 10 s of them).
    static int Stop(pid_t run, const StopCase& c)
    {
        if (kill(c.terminal ? -run : run, c.signal) != 0) {
            ADD_FAILURE() << "cannot send the stop: " << errno;
            return -1;
        }
        const int status = fakehttp::WaitForEnd(run, 60000);
        if (status == -1) {
            ADD_FAILURE() << "scripts/run did not end within 60 s of its stop";
        }
        return status;
    }

    std::vector<pid_t> left_;
    std::string services_;
};

TEST_P(RunStopTest, EndsTheStepThenTheStandInsAndLeavesNothing)
{
    const StopCase& c = GetParam();
    ScriptTree tree(kRunScripts);
    RunsSteps(tree, c.deafStep ? kDeafStep : kWaitingStep, kMetricsd);

    // A terminal of its own, whose other end the test holds: once that is
    // closed, every write to the terminal fails, as after a hang-up.
    int terminal = -1;
    int master = -1;
    if (c.closedTerminal) {
        // Held by the test alone: the script would otherwise keep it open.
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0) << "no terminal: " << errno;
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(terminal, 0) << "cannot open the terminal: " << errno;
    }
    pid_t run = -1;
    const std::string started = StartUntil(tree, "step-started", "the step's start", run, terminal);
    if (terminal >= 0) {
        close(terminal);
    }
    ASSERT_FALSE(started.empty());
    std::istringstream line(started);
    pid_t step = -1, program = -1, bus = -1, xvfb = -1, metricsd = -1;
    line >> step >> program >> bus >> xvfb >> metricsd >> services_;
    left_.insert(left_.end(), {step, program, bus, xvfb, metricsd});
    ASSERT_TRUE(fs::is_directory(services_)) << started;
    if (master >= 0) {
        close(master);
    }

    const int status = Stop(run, c);
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << "scripts/run ended " << Ended(status);
    const std::string err = ReadWhole(tree.outputs() + "/err.txt");
    if (!c.closedTerminal) {
        EXPECT_NE(err.find(std::string("run: stopped by ") + c.said + "\n"), std::string::npos) << err;
    }

    if (c.deafStep) {
        // Its programs cannot tell when they went, but the stand-ins were
        // stopped only after it.
        EXPECT_NE(err.find("run: step 10-wait did not end within 10 s of SIGTERM; killing what is left of it\n"),
                  std::string::npos)
            << err;
    } else {
        EXPECT_EQ(ReadWhole(tree.root() + "/step-ended"), "served\n")
            << "the step's stop came after the stand-ins had gone";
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

INSTANTIATE_TEST_SUITE_P(DuringAStep, RunStopTest,
                         ::testing::Values(kCtrlC, kSigterm, kHangup,
                                           StopCase{"HangupAtAClosedTerminal", SIGHUP, true, 129, "SIGHUP", false,
                                                    true},
                                           StopCase{"SigtermToAStepThatIgnoresIt", SIGTERM, false, 143, "SIGTERM",
                                                    true}),
                         CaseName);

// A build left running would meet the next run's on the same tree.
class RunBuildStopTest : public RunStopTest {};

TEST_P(RunBuildStopTest, EndsTheWholeBuildBeforeTheScriptEnds)
{
    const StopCase& c = GetParam();
    ScriptTree tree(kRunScripts);
    RunsSteps(tree, kWaitingStep, kMetricsd);
    tree.writeProgram("tools/cmake", kBuildingCmake);

    pid_t run = -1;
    const std::string started = StartUntil(tree, "build-started", "the build's start", run);
    ASSERT_FALSE(started.empty());
    std::istringstream line(started);
    pid_t cmake = -1, child = -1;
    line >> cmake >> child;
    left_.insert(left_.end(), {cmake, child});

    const int status = Stop(run, c);
    ASSERT_NE(status, -1);
    // Checked at once: whatever the script left would still run now.
    const bool cmakeLeft = Alive(cmake);
    const bool childLeft = Alive(child);
    EXPECT_FALSE(cmakeLeft) << "cmake outlived the run";
    EXPECT_FALSE(childLeft) << "the build's tool under cmake outlived the run";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << "scripts/run ended " << Ended(status);
    const std::string err = ReadWhole(tree.outputs() + "/err.txt");
    EXPECT_NE(err.find(std::string("run: ") + c.said + ": stopping the build\nrun: stopped by " + c.said + "\n"),
              std::string::npos)
        << err;
    EXPECT_FALSE(fs::exists(tree.root() + "/step-started")) << "a step ran after the stop";
}

INSTANTIATE_TEST_SUITE_P(DuringTheBuild, RunBuildStopTest, ::testing::Values(kCtrlC, kSigterm, kHangup), CaseName);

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
    std::istringstream line(started);
    pid_t bus = -1, xvfb = -1, metricsd = -1;
    line >> bus >> xvfb >> metricsd >> services_;
    left_.insert(left_.end(), {bus, xvfb, metricsd});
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

}  // namespace
