// What the scripts guard that a run only shows when it goes wrong: a run's
// start leaves a live run's folders; a stop's wait for a runner that
// cannot end is bounded; a user other than root runs the tests as that
// user, with no capability; a run from a home of mode 0700 changes no mode
// on the way to it, and what drops to uid 9000 as root still reaches the
// tree; what the jobs and the browser run, and ccache,
// keep out of the caller's HOME and of folders not the user's own; a run
// started with SIGCHLD ignored still hears its jobs end. Each row runs the
// scripts in a /tmp of its own (shim/PrivateTmp.c): the sweep at their
// start never reaches the folders of the runs on this machine.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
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

// The user a row runs the scripts as, when the test runs as root and the
// row is about a user other than root.
constexpr uid_t kOtherUser = 9000;

// Runs what `tree` runs from now on in a /tmp of its own, or in that of the
// process `beside`; after the words of `before` (env's, say), and as
// `user` when one is given.
void Isolate(ScriptTree& tree, pid_t beside = 0, uid_t user = 0, const std::vector<std::string>& before = {})
{
    std::vector<std::string> words = before;
    words.push_back(PRIVATE_TMP);
    if (beside > 0) {
        words.insert(words.end(), {"--beside", std::to_string(beside)});
    }
    if (user > 0) {
        words.insert(words.end(), {"--uid", std::to_string(user)});
    }
    words.insert(words.end(), {tree.root(), "--"});
    tree.wrapIn(words);
    tree.addEnvironment("TMPDIR=/tmp");
}

// A step that records the services' folder (where its bus is), its HOME and
// XDG_CONFIG_HOME, and waits until it is stopped.
const char* const kWaitingStep = R"STEP(#!/usr/bin/env bash
socket=${VESK_BUS_ADDRESS#unix:path=}
socket=${socket%%,*}
echo "${socket%/bus/bus.socket} $HOME ${XDG_CONFIG_HOME-unset}" >"$ROOT/step-started.part"
mv "$ROOT/step-started.part" "$ROOT/step-started"
exec sleep 600
)STEP";

// What scripts/run needs to get as far as its steps, and `more`.
std::vector<std::string> RunScripts(const std::vector<std::string>& more = {})
{
    std::vector<std::string> scripts{"run", "jobs.sh", "services.sh", "bus", "bus.conf"};
    scripts.insert(scripts.end(), more.begin(), more.end());
    return scripts;
}

// Its deps succeed, and its one step is the one above.
void RunsSteps(const ScriptTree& tree)
{
    tree.writeProgram("scripts/deps", "#!/bin/sh\nexit 0\n");
    tree.writeProgram("scripts/run.d/10-wait.sh", kWaitingStep);
    // As the build's stand-in would have left it.
    fs::create_directories(tree.root() + "/build-run");
}

// What `name` under the tree holds once it holds something, or "", having
// failed the test, when it does not within 60 s or the run ends first.
std::string Await(const ScriptTree& tree, pid_t run, const std::string& name)
{
    const std::string file = tree.root() + "/" + name;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(file) || fs::file_size(file) == 0) {
        if (std::chrono::steady_clock::now() > deadline || !Alive(run)) {
            ADD_FAILURE() << "no " << name << " within 60 s; the script said:\n"
                          << ReadWhole(tree.outputs() + "/err.txt");
            return "";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ReadWhole(file);
}

std::vector<std::string> Words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// The parent of `pid`, or 0 when it is gone.
pid_t ParentOf(const std::string& pid)
{
    const std::string text = ReadWhole("/proc/" + pid + "/stat");
    const auto close = text.rfind(')');
    std::istringstream fields(close != std::string::npos ? text.substr(close + 1) : "");
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    return parent;
}

// The runner (scripts/runner.c) that the script `run` started for what it
// calls `name`, found by its words (other rows may run a job of that name
// at the same time); -1 when there is none.
pid_t RunnerOf(pid_t run, const std::string& name)
{
    const std::string words = std::string("--name") + '\0' + name + '\0';
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) {
            continue;
        }
        if (ParentOf(pid) == run && ReadWhole("/proc/" + pid + "/comm").rfind("runner-", 0) == 0 &&
            ReadWhole("/proc/" + pid + "/cmdline").find(words) != std::string::npos) {
            return static_cast<pid_t>(std::stol(pid));
        }
    }
    return -1;
}

std::string Ended(int status)
{
    return WIFEXITED(status) ? "with status " + std::to_string(WEXITSTATUS(status))
                             : "on signal " + std::to_string(WTERMSIG(status));
}

// Gives `path` and all under it to `user`.
void GiveTo(const std::string& path, uid_t user)
{
    ASSERT_EQ(lchown(path.c_str(), user, user), 0) << path;
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
        ASSERT_EQ(lchown(entry.path().c_str(), user, user), 0) << entry.path();
    }
}

class GuardTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Whatever the row asserted, no run it started outlives it.
        for (const pid_t run : runs_) {
            if (Alive(run)) {
                kill(-run, SIGKILL);
                fakehttp::WaitForEnd(run, 10000);
            }
        }
    }

    pid_t Start(const ScriptTree& tree, const std::string& script)
    {
        const pid_t run = tree.start(script, {});
        if (run > 0) {
            runs_.push_back(run);
        }
        return run;
    }

    std::vector<pid_t> runs_;
};

// A run's start removes the folders of runs killed outright, and only
// those: a live run holds the lock in its folder. Done for real without
// the lock's test, a start removed a live run's services folder, and that
// run's tests failed to reach their bus.
TEST_F(GuardTest, AStartBesideALiveRunLeavesThatRunsFolders)
{
    ScriptTree tree(RunScripts({"test"}));
    RunsSteps(tree);
    tree.writeProgram("tools/ctest", "#!/bin/sh\nexit 0\n");
    tree.write("build/CMakeCache.txt", "");
    Isolate(tree);
    const pid_t run = Start(tree, "run");
    ASSERT_GT(run, 0);
    const std::vector<std::string> started = Words(Await(tree, run, "step-started"));
    ASSERT_FALSE(started.empty());
    // The live run's folder, as it sees it.
    const std::string services = "/proc/" + std::to_string(run) + "/root" + started[0];
    ASSERT_TRUE(fs::is_directory(services)) << started[0];

    // Another build tree's run, so that the two never wait for one tree.
    Isolate(tree, run);
    const ProgramRun next = tree.run("test", {}, ".", 120000);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_TRUE(fs::exists(services + "/bus/bus.socket"))
        << started[0] << ", the services folder of a live run, went at another run's start";

    ASSERT_EQ(kill(run, SIGTERM), 0);
    const int status = fakehttp::WaitForEnd(run, 60000);
    ASSERT_NE(status, -1) << "scripts/run did not end within 60 s of its stop";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << "scripts/run ended " << Ended(status);
}

// A runner that cannot end (stopped here; a lost signal does the same)
// holds the stop only for the runner's grace and the stop's margin: then it
// is killed, saying so, and the script ends.
TEST_F(GuardTest, AStopKillsARunnerThatDoesNotEndWithinItsBound)
{
    ScriptTree tree(RunScripts());
    RunsSteps(tree);
    Isolate(tree);
    const pid_t run = Start(tree, "run");
    ASSERT_GT(run, 0);
    ASSERT_FALSE(Await(tree, run, "step-started").empty());
    const pid_t runner = RunnerOf(run, "run: step 10-wait");
    ASSERT_GT(runner, 0) << "no runner of the step";
    ASSERT_EQ(kill(runner, SIGSTOP), 0);

    ASSERT_EQ(kill(run, SIGTERM), 0);
    // Its bound is 15 s; a script that waits for good is cut at 60.
    const int status = fakehttp::WaitForEnd(run, 60000);
    if (status == -1) {
        kill(runner, SIGKILL);
    }
    ASSERT_NE(status, -1) << "scripts/run did not end within 60 s of its stop, its step's runner stopped:\n"
                          << ReadWhole(tree.outputs() + "/err.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << "scripts/run ended " << Ended(status);
    const std::string err = ReadWhole(tree.outputs() + "/err.txt");
    EXPECT_NE(err.find("run: step 10-wait did not end within 15 s of its stop; killing it\n"), std::string::npos)
        << err;
    EXPECT_FALSE(Alive(runner)) << "the stopped runner outlived the script";
}

// As a user other than root (the test's own, or one it becomes as root),
// the tests run as that user, holding no capability: the loopback's set-up
// needs some, which go before the tests, and a job's user namespace keeps
// the user's uid. A row that skips as such a user would otherwise run its
// root-only steps.
TEST_F(GuardTest, AsAUserOtherThanRootTheTestsRunAsThatUserWithNoCapability)
{
    ScriptTree tree({"test", "jobs.sh", "services.sh", "bus", "bus.conf"});
    tree.writeProgram("scripts/deps", "#!/bin/sh\nexit 0\n");
    tree.writeProgram("tools/ctest", "#!/bin/sh\n"
                                     "status=/proc/$$/status\n"
                                     "echo \"$(id -u) $(awk '/^CapEff:/ {print $2}' $status) "
                                     "$(awk '/^CapAmb:/ {print $2}' $status)\" >\"$(dirname \"$0\")/../ctest-ran\"\n");
    tree.write("build/CMakeCache.txt", "");
    const uid_t user = geteuid() == 0 ? kOtherUser : geteuid();
    if (geteuid() == 0) {
        ASSERT_NO_FATAL_FAILURE(GiveTo(tree.root(), user));
    }
    Isolate(tree, 0, geteuid() == 0 ? user : 0);
    const ProgramRun run = tree.run("test", {}, ".", 120000);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadWhole(tree.root() + "/ctest-ran"), std::to_string(user) + " 0000000000000000 0000000000000000\n")
        << "the uid, the effective and the ambient capabilities of the tests";
}

// scripts/run's metrics stand-in is waited for until it listens, before any
// step; one that cannot start ends the run with its words, and no step
// runs. The step records whether the stand-in had said it listens.
TEST_F(GuardTest, TheRunWaitsForItsMetricsStandInAndEndsWithItsWordsWhenItCannotStart)
{
    struct Case {
        const char* name;
        const char* standIn;
        int status;
        const char* said; // on standard error, or "" for nothing
    };
    const Case cases[] = {
        {"listens late", "#!/bin/sh\nsleep 1\necho 'port 7668'\nexec sleep 600\n", 0, ""},
        {"cannot listen",
         "#!/bin/sh\necho 'fake-metricsd: cannot listen on 127.0.0.1:7668: Address already in use' >&2\nexit 1\n", 1,
         "run: the metrics stand-in ended before it listened; it said:\n"
         "fake-metricsd: cannot listen on 127.0.0.1:7668: Address already in use\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptTree tree(RunScripts());
        tree.writeProgram("scripts/deps", "#!/bin/sh\nexit 0\n");
        tree.writeProgram("build-run/bin/fake-metricsd", c.standIn);
        tree.writeProgram("scripts/run.d/10-look.sh",
                          "#!/bin/sh\ncat \"$BUILD/fake-metricsd.out\" >\"$ROOT/step-saw\"\n");
        Isolate(tree);
        const ProgramRun run = tree.run("run", {});
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 0) {
            EXPECT_EQ(ReadWhole(tree.root() + "/step-saw"), "port 7668\n") << "what the stand-in had said at the step";
        } else {
            EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
            EXPECT_FALSE(fs::exists(tree.root() + "/step-saw")) << "a step ran";
            EXPECT_EQ(run.out.find("metrics daemon stand-in on"), std::string::npos) << run.out;
        }
    }
}

// As root, as the menu and the launcher do before they write their log:
// drops to uid 9000 and writes a file in the build tree's device root
// (BUILD, its first word) and makes a folder in FOLDER (its second, when
// given). Nothing to do as a user other than root, who drops to no one.
const char* const kDropping = R"SH(#!/bin/sh
[ "$(id -u)" = 0 ] || exit 0
mkdir -p "$1/device-root/tmp" && chmod 1777 "$1/device-root/tmp" &&
  exec setpriv --reuid=9000 --regid=150 --clear-groups -- sh -c \
    'echo reached >"$0/device-root/tmp/dropped" && { [ -z "$1" ] || mktemp -d "$1/dropped.XXXXXX" >/dev/null; }' \
    "$1" "${2:-}"
)SH";

// The tests' stand-in: the dropping program above on the tree's build and
// the tests' TMPDIR.
const char* const kDroppingCtest = R"SH(#!/bin/sh
while [ $# -gt 1 ] && [ "$1" != --test-dir ]; do shift; done
exec dropping "$2" "$TMPDIR"
)SH";

// A home of mode 0700 in the row's own /tmp, holding a copy of the tree
// (and the scripts' TMPDIR); SCRIPT ($1) runs from the copy; the modes of
// the folders from / down to the home, before and after, what the dropped
// uid wrote, and the script's status and output go to the tree.
const char* const kInAClosedHome = R"SH(mkdir -m 700 /tmp/home /tmp/home/tmp && cp -a . /tmp/home/clone
modes() { stat -c '%n %a' / /tmp /tmp/home /tmp/home/tmp; }
modes >modes.before
status=0
(cd /tmp/home/clone && TMPDIR=/tmp/home/tmp "scripts/$0") >script.out 2>script.err || status=$?
echo "$status" >status
modes >modes.after
cat /tmp/home/clone/build*/device-root/tmp/dropped >dropped 2>/dev/null || true
)SH";

struct HomeModeCase {
    const char* name;
    const char* script;
    bool asRoot; // or as a user other than root
};

void PrintTo(const HomeModeCase& c, std::ostream* out)
{
    *out << c.name;
}

class ClosedHomeTest : public GuardTest, public ::testing::WithParamInterface<HomeModeCase> {};

// A run from a tree in a home of mode 0700 changes no mode outside the
// tree, as root or not; as root, what drops to uid 9000 still reaches the
// build tree's device root and the tests' folder.
TEST_P(ClosedHomeTest, ChangesNoModeOnTheWayAndTheDroppedUidReachesTheTree)
{
    const HomeModeCase& c = GetParam();
    if (c.asRoot && geteuid() != 0) {
        GTEST_SKIP() << "as root only";
    }
    const bool test = std::string(c.script) == "test";
    ScriptTree tree(test ? std::vector<std::string>{"test", "jobs.sh", "services.sh", "bus", "bus.conf"}
                         : RunScripts());
    tree.writeProgram("scripts/deps", "#!/bin/sh\nexit 0\n");
    tree.writeProgram("tools/dropping", kDropping);
    if (test) {
        tree.writeProgram("tools/ctest", kDroppingCtest);
        tree.write("build/CMakeCache.txt", "");
    } else {
        tree.writeProgram("scripts/run.d/10-drop.sh", "#!/bin/sh\nexec dropping \"$BUILD\"\n");
        fs::create_directories(tree.root() + "/build-run");
    }
    const uid_t user = c.asRoot ? 0 : geteuid() == 0 ? kOtherUser : geteuid();
    if (user != geteuid()) {
        ASSERT_NO_FATAL_FAILURE(GiveTo(tree.root(), user));
    }
    Isolate(tree, 0, user == geteuid() ? 0 : user);
    const ProgramRun run = tree.runProgram("/bin/bash", {"-c", kInAClosedHome, c.script}, ".", 120000);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string root = tree.root();
    EXPECT_EQ(ReadWhole(root + "/status"), "0\n") << ReadWhole(root + "/script.out") << ReadWhole(root + "/script.err");
    EXPECT_EQ(ReadWhole(root + "/modes.after"), ReadWhole(root + "/modes.before")) << "the modes from / to the home";
    if (c.asRoot) {
        EXPECT_EQ(ReadWhole(root + "/dropped"), "reached\n")
            << "what uid 9000 wrote in the device root\n" << ReadWhole(root + "/script.out") << ReadWhole(root + "/script.err");
    }
}

INSTANTIATE_TEST_SUITE_P(InAHomeOfMode0700, ClosedHomeTest,
                         ::testing::Values(HomeModeCase{"TestAsRoot", "test", true},
                                           HomeModeCase{"RunAsRoot", "run", true},
                                           HomeModeCase{"TestAsAnotherUser", "test", false},
                                           HomeModeCase{"RunAsAnotherUser", "run", false}),
                         [](const ::testing::TestParamInfo<HomeModeCase>& info) {
                             return std::string(info.param.name);
                         });

// What a script starts writes nothing under the caller's HOME: a step (as
// any job after the services' start) and the browser of page-shot have a
// HOME in the script's own folder, and no XDG folder of the caller's.
struct HomeCase {
    const char* name;
    const char* script;
};

void PrintTo(const HomeCase& c, std::ostream* out)
{
    *out << c.name;
}

class HomeTest : public GuardTest, public ::testing::WithParamInterface<HomeCase> {};

// The browser's stand-in records its HOME beside its profile's folder, and
// writes the picture it is asked for.
const char* const kHomeBrowser = R"STEP(#!/usr/bin/env bash
for word; do
  case "$word" in
    --user-data-dir=*) profile=${word#*=} ;;
    --screenshot=*) echo png >"${word#*=}" ;;
  esac
done
echo "$(dirname "$profile") $HOME ${XDG_CONFIG_HOME-unset}" >"$(dirname "$0")/../browser-started"
)STEP";

TEST_P(HomeTest, IsInTheScriptsOwnFolderNotTheCallers)
{
    const HomeCase& c = GetParam();
    const bool shot = std::string(c.script) == "page-shot";
    ScriptTree tree(shot ? std::vector<std::string>{"page-shot"} : RunScripts());
    if (!shot) {
        RunsSteps(tree);
    }
    tree.writeProgram("tools/chromium", kHomeBrowser);
    const std::string home = tree.root() + "/caller-home";
    fs::create_directories(home);
    tree.addEnvironment("HOME=" + home);
    tree.addEnvironment("XDG_CONFIG_HOME=" + home + "/.config");
    Isolate(tree);
    std::vector<std::string> said;
    if (shot) {
        const ProgramRun run = tree.run("page-shot", {"http://127.0.0.1:9/", tree.root() + "/shot.png"});
        EXPECT_EQ(run.status, 0) << run.err;
        said = Words(ReadWhole(tree.root() + "/browser-started"));
    } else {
        const pid_t run = Start(tree, "run");
        ASSERT_GT(run, 0);
        said = Words(Await(tree, run, "step-started"));
        ASSERT_EQ(kill(run, SIGTERM), 0);
        EXPECT_NE(fakehttp::WaitForEnd(run, 60000), -1) << "scripts/run did not end within 60 s of its stop";
    }
    ASSERT_EQ(said.size(), 3u) << "the folder, the HOME and the XDG_CONFIG_HOME";
    EXPECT_EQ(said[1], said[0] + "/home") << "the HOME of what " << c.script << " runs";
    EXPECT_EQ(said[2], "unset") << "the XDG_CONFIG_HOME of what " << c.script << " runs";
    EXPECT_TRUE(fs::is_empty(home)) << "written under the caller's HOME";
}

INSTANTIATE_TEST_SUITE_P(TheHomeOfWhatAScriptRuns, HomeTest,
                         ::testing::Values(HomeCase{"AStep", "run"}, HomeCase{"TheBrowser", "page-shot"}),
                         [](const ::testing::TestParamInfo<HomeCase>& info) { return std::string(info.param.name); });

// ccache's folder is one of the user's own in the temporary folder: a link
// there (to anywhere) or another user's folder of that name is not used,
// and the build goes on without ccache, saying so.
TEST_F(GuardTest, TheCcacheFolderIsUsedOnlyWhenItIsTheUsersOwn)
{
    struct Case {
        const char* name;
        const char* made; // what is at the folder's place before the run: "", "link", "other"
        bool used;
    };
    const Case cases[] = {
        {"none yet", "", true},
        {"a link to a folder of the user's", "link", false},
        {"another user's folder", "other", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.made) == "other" && geteuid() != 0) {
            // Only root can give a folder to another user.
            continue;
        }
        ScriptTree tree(RunScripts());
        RunsSteps(tree);
        fs::remove(tree.root() + "/scripts/run.d/10-wait.sh");
        tree.writeProgram("tools/cmake", "#!/bin/sh\n[ \"$1\" != --build ] || echo \"$CCACHE_DIR "
                                         "${CCACHE_DISABLE-unset}\" >\"$(dirname \"$0\")/../built\"\n");
        const std::string tmp = tree.root() + "/tmp";
        const std::string folder = tmp + "/pagora-ccache-" + std::to_string(geteuid());
        fs::create_directories(tmp);
        if (std::string(c.made) == "link") {
            fs::create_directories(tree.root() + "/elsewhere");
            fs::create_directory_symlink(tree.root() + "/elsewhere", folder);
        } else if (std::string(c.made) == "other") {
            fs::create_directories(folder);
            ASSERT_EQ(chown(folder.c_str(), kOtherUser, kOtherUser), 0);
        }
        Isolate(tree, 0, 0, {"/usr/bin/env", "-u", "CCACHE_DIR", "-u", "CCACHE_DISABLE"});
        tree.addEnvironment("TMPDIR=" + tmp);
        const ProgramRun run = tree.run("run", {});
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string said = "run: " + folder + " is not this user's own folder; building without ccache\n";
        EXPECT_EQ(ReadWhole(tree.root() + "/built"), folder + (c.used ? " unset\n" : " 1\n"))
            << "the ccache folder and CCACHE_DISABLE of the build";
        EXPECT_EQ(run.err.find(said) != std::string::npos, !c.used) << run.err;
    }
}

// A caller may start a script with SIGCHLD ignored, and bash passes that
// on to what it starts: the runner, which learns from SIGCHLD that its job
// has ended, makes it heard again, so that a stop takes no grace.
TEST_F(GuardTest, ARunStartedWithSigchldIgnoredStopsWithoutWaitingOutItsGrace)
{
    ScriptTree tree(RunScripts());
    RunsSteps(tree);
    Isolate(tree, 0, 0, {"/usr/bin/env", "--ignore-signal=CHLD"});
    const pid_t run = Start(tree, "run");
    ASSERT_GT(run, 0);
    ASSERT_FALSE(Await(tree, run, "step-started").empty());
    ASSERT_EQ(kill(run, SIGTERM), 0);
    const int status = fakehttp::WaitForEnd(run, 60000);
    ASSERT_NE(status, -1) << "scripts/run did not end within 60 s of its stop";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << "scripts/run ended " << Ended(status);
    const std::string err = ReadWhole(tree.outputs() + "/err.txt");
    EXPECT_EQ(err.find("did not end within"), std::string::npos) << err;
}

}  // namespace
