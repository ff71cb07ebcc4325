// A stop of scripts/run while a step runs, by Ctrl-C at its terminal (SIGINT
// to its whole process group) or by SIGTERM to the script alone (a timeout,
// a CI cancel): the step ends first, while the bus and the display still
// serve it, then the stand-ins, then their folder; nothing of the run is
// left and the status says it was stopped.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A step that records the processes of the run, then waits in a program of
// its own until it is stopped; its stop notes whether the bus, the display
// and the metrics stand-in were all still running when it came.
const char* const kWaitingStep = R"STEP(#!/usr/bin/env bash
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
trap 'if runs "$bus" && runs "$xvfb" && runs "$metricsd"; then echo served; else echo gone; fi >"$ROOT/step-ended"' EXIT
sleep 600 &
echo "$$ $! $bus $xvfb $metricsd $services" >"$ROOT/step-started"
wait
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

struct StopCase {
    const char* name;
    int signal;
    bool terminal; // to the whole process group, as a terminal's Ctrl-C
    int status;
    const char* said;
};

void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << c.name;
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

    std::vector<pid_t> left_;
    std::string services_;
};

TEST_P(RunStopTest, EndsTheStepThenTheStandInsAndLeavesNothing)
{
    const StopCase& c = GetParam();
    ScriptTree tree({"run", "jobs.sh", "services.sh", "bus", "bus.conf"});
    tree.writeProgram("scripts/deps", "#!/bin/sh\nexit 0\n");
    tree.writeProgram("scripts/run.d/10-wait.sh", kWaitingStep);
    tree.writeProgram("build-run/bin/fake-metricsd", kMetricsd);

    const pid_t run = tree.start("run", {});
    ASSERT_GT(run, 0);
    left_.push_back(run);
    const std::string started = tree.root() + "/step-started";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(started) || fs::file_size(started) == 0) {
        if (std::chrono::steady_clock::now() > deadline || !Alive(run)) {
            kill(-run, SIGKILL);
            FAIL() << "the step did not start within 60 s; scripts/run said:\n" << ReadWhole(tree.outputs() + "/err.txt");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::istringstream line(ReadWhole(started));
    pid_t step = -1, program = -1, bus = -1, xvfb = -1, metricsd = -1;
    line >> step >> program >> bus >> xvfb >> metricsd >> services_;
    left_.insert(left_.end(), {step, program, bus, xvfb, metricsd});
    ASSERT_TRUE(fs::is_directory(services_)) << ReadWhole(started);

    ASSERT_EQ(kill(c.terminal ? -run : run, c.signal), 0);
    const int status = fakehttp::WaitForEnd(run, 30000);
    ASSERT_NE(status, -1) << "scripts/run did not end within 30 s of its stop";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status)
        << "scripts/run ended " << (WIFEXITED(status) ? "with status " : "on signal ")
        << (WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    const std::string err = ReadWhole(tree.outputs() + "/err.txt");
    EXPECT_NE(err.find(std::string("run: stopped by ") + c.said + "\n"), std::string::npos) << err;

    EXPECT_EQ(ReadWhole(tree.root() + "/step-ended"), "served\n")
        << "the step's stop came after the stand-ins had gone";
    EXPECT_FALSE(Alive(step)) << "the step outlived the run";
    EXPECT_FALSE(Alive(program)) << "the step's program outlived the run";
    EXPECT_FALSE(Alive(metricsd)) << "the metrics stand-in outlived the run";
    EXPECT_FALSE(Alive(bus)) << "the bus daemon outlived the run";
    EXPECT_FALSE(Alive(xvfb)) << "the display outlived the run";
    EXPECT_FALSE(fs::exists(services_)) << "the services folder outlived the run";
}

INSTANTIATE_TEST_SUITE_P(CtrlCOrSigterm, RunStopTest,
                         ::testing::Values(StopCase{"CtrlC", SIGINT, true, 130, "SIGINT"},
                                           StopCase{"Sigterm", SIGTERM, false, 143, "SIGTERM"}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

}  // namespace
