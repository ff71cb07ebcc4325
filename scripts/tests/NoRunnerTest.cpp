// Where the scripts have no runner for their jobs, a stop still ends what
// they started at once, by its process group, services too: nothing waits
// for a runner that never comes. And a machine with no C compiler before its
// install has the runner for every job after the install, not the whole run
// without one.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// What scripts/run needs to get as far as its steps.
const std::vector<std::string> kRunScripts{"run", "jobs.sh", "services.sh", "bus", "bus.conf"};

// A step that records itself, its program and the services' folder, then
// waits in its program until it is stopped.
const char* const kWaitingStep = R"STEP(#!/usr/bin/env bash
socket=${VESK_BUS_ADDRESS#unix:path=}
socket=${socket%%,*}
sleep 600 &
echo "$$ $! ${socket%/bus/bus.socket}" >"$ROOT/step-started"
wait
)STEP";

// The metrics daemon's stand-in, with a child of its own; it ends at
// SIGTERM, and says it listens, as the real one does.
const char* const kMetricsd = R"STEP(#!/usr/bin/env bash
trap 'kill "$child"; exit 0' TERM
sleep 600 &
child=$!
echo "$$ $child" >"$(dirname "$0")/../../metricsd-started"
echo "port 7668"
wait
)STEP";

// The bus daemon and the display of the services whose folder is `folder`.
std::vector<pid_t> ServicesOf(const std::string& folder)
{
    std::vector<pid_t> found;
    const std::string config = "--config-file=" + folder + "/bus/bus.conf";
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) {
            continue;
        }
        std::string line = ReadWhole(entry.path().string() + "/cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        std::error_code error;
        if (line.find(config) != std::string::npos ||
            fs::read_symlink(entry.path() / "fd/1", error).string() == folder + "/xvfb.log") {
            found.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return found;
}

struct NoRunnerStop {
    const char* name;
    int signal;
    bool group; // to the whole process group, as a terminal's Ctrl-C
    int status;
};

void PrintTo(const NoRunnerStop& c, std::ostream* out)
{
    *out << c.name;
}

class NoRunnerStopTest : public ::testing::TestWithParam<NoRunnerStop> {
protected:
    void TearDown() override
    {
        EndWhatIsLeft(left_, services_);
    }

    std::vector<pid_t> left_;
    std::string services_;
};

// The runner's source does not compile: each job and each service runs in
// a group of its own, which the stop signals at once. Each of them ends at
// its SIGTERM within a second; a stop that waited for a runner's name would
// take the 15 s of its bound for the metrics stand-in and again for the
// display.
TEST_P(NoRunnerStopTest, EndsTheStepAndTheServicesAtOnce)
{
    const NoRunnerStop& c = GetParam();
    ScriptTree tree(kRunScripts);
    tree.write("scripts/runner.c",
               ReadWhole(tree.root() + "/scripts/runner.c") + "\nint broken(void) { return missing; }\n");
    tree.writeProgram("scripts/deps", "#!/bin/sh\nexit 0\n");
    tree.writeProgram("scripts/run.d/10-wait.sh", kWaitingStep);
    tree.writeProgram("build-run/bin/fake-metricsd", kMetricsd);

    const pid_t run = tree.start("run", {});
    ASSERT_GT(run, 0);
    left_.push_back(run);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (const char* record : {"step-started", "metricsd-started"}) {
        while (ReadWhole(tree.root() + "/" + record).empty()) {
            if (std::chrono::steady_clock::now() > deadline || !Alive(run)) {
                kill(-run, SIGKILL);
                FAIL() << "no " << record << " within 60 s; the run said:\n" << ReadWhole(tree.outputs() + "/err.txt");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::istringstream step(ReadWhole(tree.root() + "/step-started"));
    std::istringstream metricsd(ReadWhole(tree.root() + "/metricsd-started"));
    std::vector<pid_t> pids(4);
    step >> pids[0] >> pids[1] >> services_;
    metricsd >> pids[2] >> pids[3];
    const std::vector<pid_t> served = ServicesOf(services_);
    ASSERT_EQ(served.size(), 2u) << "the bus daemon and the display of " << services_;
    pids.insert(pids.end(), served.begin(), served.end());
    left_.insert(left_.end(), pids.begin(), pids.end());

    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(c.group ? -run : run, c.signal), 0);
    const int status = fakehttp::WaitForEnd(run, 60000);
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped).count();
    ASSERT_NE(status, -1) << "scripts/run did not end within 60 s of its stop";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << "status " << status;
    const std::string err = ReadWhole(tree.outputs() + "/err.txt");
    EXPECT_LT(tookMs, 6000) << "ms from the stop to the run's end:\n" << err;
    EXPECT_EQ(err.find("did not end within"), std::string::npos) << err;
    EXPECT_EQ(Occurrences(err, "run: scripts/runner.c did not compile; each job runs in a process group of its own"),
              1)
        << err;
    EXPECT_EQ(Occurrences(err, "run: cannot build scripts/runner.c"), 1) << err;
    for (const pid_t pid : pids) {
        EXPECT_FALSE(Alive(pid)) << "process " << pid << " (" << ReadWhole("/proc/" + std::to_string(pid) + "/cmdline")
                                 << ") outlived the run";
    }
    EXPECT_FALSE(fs::exists(services_)) << "the services folder outlived the run";
}

INSTANTIATE_TEST_SUITE_P(WithTheRunnersSourceBroken, NoRunnerStopTest,
                         ::testing::Values(NoRunnerStop{"Sigterm", SIGTERM, false, 143},
                                           NoRunnerStop{"CtrlC", SIGINT, true, 130}),
                         [](const ::testing::TestParamInfo<NoRunnerStop>& info) {
                             return std::string(info.param.name);
                         });

// Appended to a stand-in: it records its name and its PID namespace in ns.
const std::string kRecordsWhere =
    "echo \"$(basename \"$0\") $(readlink /proc/self/ns/pid)\" >>\"$(dirname \"$0\")/../ns\"\n";

// What the stand-ins recorded, in order: each by its name, and whether it
// ran in this test's own PID namespace (without the runner) or in one of
// its own.
std::vector<std::string> RanWhere(const std::string& root)
{
    std::error_code error;
    const std::string own = fs::read_symlink("/proc/self/ns/pid", error).string();
    std::istringstream lines(ReadWhole(root + "/ns"));
    std::vector<std::string> ran;
    for (std::string tool, space; lines >> tool >> space;) {
        ran.push_back(tool + (space == own ? " without the runner" : " under the runner"));
    }
    return ran;
}

// A build that records where it ran and then ends the run: what ran before
// it is what is checked.
const std::string kEndingCmake = "#!/bin/sh\n" + kRecordsWhere + "[ \"$1\" != --build ] || exit 1\n";

// A fresh machine: no cc on PATH until scripts/deps, whose stand-in puts
// one there. The install runs without the runner, saying so once; the build
// after it runs under the runner, in a PID namespace of its own.
TEST(NoRunnerTest, AFirstRunHasTheRunnerForEveryJobAfterTheInstallThatBringsTheCompiler)
{
    ScriptTree tree({"run", "jobs.sh"});
    // Every program of the system but cc, as before the install.
    const std::string system = tree.root() + "/system";
    fs::create_directories(system);
    for (const char* folder : {"/usr/local/bin", "/usr/bin", "/usr/sbin"}) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            if (name != "cc" && !fs::exists(system + "/" + name)) {
                fs::create_symlink(entry.path(), system + "/" + name, error);
            }
        }
    }
    ASSERT_FALSE(fs::exists(system + "/cc"));
    tree.writeProgram("scripts/deps",
                      "#!/bin/sh\n" + kRecordsWhere + "ln -s /usr/bin/cc \"$(dirname \"$0\")/../tools/cc\"\n");
    tree.writeProgram("tools/cmake", kEndingCmake);
    tree.addEnvironment("PATH=" + tree.root() + "/tools:" + system);

    const ProgramRun run = tree.run("run", {}, ".", 60000);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(RanWhere(tree.root()),
              (std::vector<std::string>{"deps without the runner", "cmake under the runner", "cmake under the runner"}))
        << "what ran, in order";
    EXPECT_EQ(Occurrences(run.err, "run: no C compiler yet for scripts/runner.c"), 1) << run.err;
    EXPECT_EQ(run.err.find("cannot build"), std::string::npos) << run.err;
}

// A machine with a compiler but not yet the C library's headers, which the
// install brings: the tree's tools/cc is the system's compiler looking for
// them in the tree's include/, which holds every one of /usr/include but
// errno.h (the runner's first) until kBringsTheHeaders puts it there. It
// records its compiles, not its looks at the headers, in calls.
const char* const kCompilerWithoutHeaders = R"SH(#!/bin/sh
here=$(cd "$(dirname "$0")/.." && pwd)
case " $* " in *" -E "*) ;; *) echo cc >>"$here/calls" ;; esac
exec /usr/bin/cc -nostdinc -isystem "$(/usr/bin/cc -print-file-name=include)" \
  -isystem "/usr/include/$(/usr/bin/cc -print-multiarch)" -isystem "$here/include" "$@"
)SH";

const char* const kBringsTheHeaders = "ln -s /usr/include/errno.h \"$(dirname \"$0\")/../include/errno.h\"\n";

void LacksTheHeaders(const ScriptTree& tree)
{
    const fs::path include = tree.root() + "/include";
    fs::create_directories(include);
    for (const auto& entry : fs::directory_iterator("/usr/include")) {
        if (entry.path().filename() != "errno.h") {
            fs::create_symlink(entry.path(), include / entry.path().filename());
        }
    }
    tree.writeProgram("tools/cc", kCompilerWithoutHeaders);
    tree.writeProgram("tools/cmake", kEndingCmake);
}

// The runner's compile fails before the install, for want of the headers
// that the install then brings: it is compiled again right after it, and
// the build runs under it.
TEST(NoRunnerTest, ARunnerWithoutItsHeadersIsBuiltOnceTheInstallBringsThem)
{
    ScriptTree tree({"run", "jobs.sh"});
    LacksTheHeaders(tree);
    tree.writeProgram("scripts/deps", "#!/bin/sh\n" + kRecordsWhere + kBringsTheHeaders);

    const ProgramRun run = tree.run("run", {}, ".", 60000);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(RanWhere(tree.root()),
              (std::vector<std::string>{"deps without the runner", "cmake under the runner", "cmake under the runner"}))
        << "what ran, in order:\n"
        << run.err;
    // Said once, with the compiler's reason, before the install.
    EXPECT_EQ(Occurrences(run.err, "run: cannot build scripts/runner.c"), 1) << run.err;
    EXPECT_NE(run.err.find("errno.h: No such file or directory"), std::string::npos) << run.err;
}

// The mark of a compile that failed for want of the headers holds while
// nothing it depended on changes: shown at each start, not compiled again.
// Once the headers are there (an install by scripts/deps on its own, or by
// hand), the next run builds the runner and runs its jobs under it.
TEST(NoRunnerTest, AFailedCompilesMarkHoldsOnlyUntilTheHeadersCome)
{
    ScriptTree tree({"run", "jobs.sh"});
    LacksTheHeaders(tree);
    // No install: it fails, as one that asks for a password no one can type.
    tree.writeProgram("scripts/deps", "#!/bin/sh\nexit 1\n");
    for (const char* start : {"first start", "second start"}) {
        SCOPED_TRACE(start);
        const ProgramRun run = tree.run("run", {}, ".", 60000);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(Occurrences(run.err, "run: cannot build scripts/runner.c"), 1) << run.err;
        EXPECT_NE(run.err.find("errno.h: No such file or directory"), std::string::npos) << run.err;
    }
    EXPECT_EQ(tree.calls("cc"), 1) << "compiles with nothing changed";

    fs::create_symlink("/usr/include/errno.h", tree.root() + "/include/errno.h");
    tree.writeProgram("scripts/deps", "#!/bin/sh\nexit 0\n");
    const ProgramRun run = tree.run("run", {}, ".", 60000);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err.find("cannot build"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("errno.h"), std::string::npos) << run.err;
    EXPECT_EQ(RanWhere(tree.root()), (std::vector<std::string>{"cmake under the runner", "cmake under the runner"}))
        << "the build, on a machine with the headers";
    EXPECT_EQ(tree.calls("cc"), 2) << "compiles in all";
}

}  // namespace
