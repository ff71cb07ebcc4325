// fetchwell run as the device runs it, for the tests that start the
// program: the device files it reads, and requests to it as its peers send
// them, through vesk-cli. Called from the test thread.
#ifndef FETCHWELL_TESTS_FETCHWELLONDEVICE_H
#define FETCHWELL_TESTS_FETCHWELLONDEVICE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "TestSupport.h"
#include "catalogd/FakeCatalogd.h"
#include "devicepath/DevicePath.h"
#include "fetchwell/InFlightRecord.h"
#include "tmd/testing/TestHttpServer.h"

namespace fetchwelltest {

// The name the service takes on the device bus.
constexpr const char* kService = "com.zentro.pagoracontentdownloadmanager";

// A device bus of one test's own for the programs it starts: the service
// and vesk-cli playing its peers. The service's bus door, once opened in a
// process, keeps the service's name until the process ends (as on the
// device), and the tests of that door open it in the test process: on the
// bus that scripts/test starts, the name would stay taken for every later
// test of a run by hand. While the object lives, every ChildProcess gets
// its address, unless the child's own options name another bus.
class ProgramBus {
public:
    ProgramBus() {
        ChildProcess script({PAGORA_BUS_SCRIPT, "start", folder_.file("bus")});
        const std::string line = script.ReadLine(std::chrono::seconds(20));
        const std::string prefix = "VESK_BUS_ADDRESS=";
        if (script.Wait(std::chrono::seconds(20)) == 0 && line.compare(0, prefix.size(), prefix) == 0) {
            ChildProcess::SetCommonEnvironment({line});
            started_ = true;
        }
    }
    ~ProgramBus() {
        ChildProcess::SetCommonEnvironment({});
        ChildProcess script({PAGORA_BUS_SCRIPT, "stop", folder_.file("bus")});
        script.Wait(std::chrono::seconds(20));
    }
    ProgramBus(const ProgramBus&) = delete;
    ProgramBus& operator=(const ProgramBus&) = delete;

    bool started() const { return started_; }

private:
    TempDir folder_;
    bool started_ = false;
};

// The device files the program reads in the build's device root: no pid
// file of an earlier run, the catalog's session token and the device id.
// A fatal failure when the build has no device root.
inline void PrepareDevice() {
    ASSERT_NE(std::string(devicepath::root()), "") << "needs a build with DEVICE_ROOT set";
    for (const char* folder : {"/var/run", "/tmp", "/proc"}) {
        std::filesystem::create_directories(devicepath::path(folder));
    }
    unlink(devicepath::path("/var/run/Fetchwell.pid").c_str());
    // No record of another test's downloads: one whose base path that test
    // removed would wait for it at every start.
    std::filesystem::remove_all(fetchwell::InFlightRecord::Folder());
    std::filesystem::copy_file(std::string(FETCHWELL_FIXTURES) + "/session_token",
                               devicepath::path("/tmp/session_token"),
                               std::filesystem::copy_options::overwrite_existing);
    std::ofstream(devicepath::path("/proc/usid"), std::ios::binary | std::ios::trunc) << "FIXTUREDEVICE0001\n";
}

// What the service talks to on the device: the fixture books on the
// transfer daemon stand-in's test server, the catalog stand-in on 9101, and
// the todo service, scanner and household played by vesk-cli, the household's
// profile "Reader-1".
struct DevicePeers {
    // Fatal failures when one of them cannot start.
    void Start() {
        tmd::testing::TestHttpServer::Options served;
        served.root = std::string(FETCHWELL_FIXTURES) + "/content";
        server = std::make_unique<tmd::testing::TestHttpServer>(served);
        catalogd::FakeCatalogd::Options options;
        options.entriesFile = std::string(FETCHWELL_FIXTURES) + "/catalog.json";
        options.tokenFile = devicepath::path("/tmp/session_token");
        options.port = 9101;
        catalog = std::make_unique<catalogd::FakeCatalogd>(options);
        ASSERT_TRUE(catalog->running());
        for (const char* peer : {"com.tamsel.todo", "com.tamsel.scanner", "com.tamsel.household"}) {
            services.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{VESK_CLI, "own", peer}));
            ASSERT_EQ(services.back()->ReadLine(), "ready") << peer;
        }
        ChildProcess profile({VESK_CLI, "set", "com.tamsel.household", "activeProfile", "Reader-1"});
        ASSERT_EQ(profile.ReadLine(), "status 0");
    }

    // A fresh manifest of fixture `book` in `dir` with the server's port,
    // each pattern (first) replaced by its text (second).
    std::string Manifest(const TempDir& dir, const std::string& book,
                         const std::vector<std::pair<std::string, std::string>>& edits = {}) {
        std::string text = Content(std::string(FETCHWELL_FIXTURES) + "/manifests/" + book + ".mf.in");
        text = std::regex_replace(text, std::regex("@PORT@"), std::to_string(server->port()));
        for (const auto& [from, to] : edits) {
            text = std::regex_replace(text, std::regex(from), to);
        }
        const std::string path = dir.write(book + "-" + std::to_string(++manifests) + ".mf", text);
        return path;
    }

    std::unique_ptr<tmd::testing::TestHttpServer> server;
    std::unique_ptr<catalogd::FakeCatalogd> catalog;
    std::vector<std::unique_ptr<ChildProcess>> services;
    int manifests = 0;
};

// Sets the hash-array property of the download service that keys[0] names,
// with the other keys as KEY=VALUE; vesk-cli's first line ("status N").
inline std::string RequestService(std::vector<std::string> keys) {
    keys.insert(keys.begin(), {VESK_CLI, "hash", "com.zentro.pagoracontentdownloadmanager"});
    ChildProcess cli(keys);
    const std::string status = cli.ReadLine();
    cli.Wait();
    return status;
}

// Until the service no longer has a worker for book `key` of `type`: the
// last step of a book's end, after its clean-up. A fatal failure after
// `limit`.
inline void WaitUntilInactive(const std::string& key, std::chrono::seconds limit, const std::string& type = "EBOK") {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        ChildProcess cli({VESK_CLI, "hash", "com.zentro.pagoracontentdownloadmanager", "active", "cdekey=" + key,
                          "cdetype=" + type});
        cli.ReadLine();
        const std::string reply = cli.ReadLine();
        cli.Wait();
        if (reply == "hash\t0\tisDownloadActive=s:false") {
            return;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << key << " " << type << " still active: " << reply;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The last 8000 characters of the log file at `path`.
inline std::string LogTail(const std::string& path) {
    const std::string log = Content(path);
    return log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
}

// Where the process `pid` stands, as the kernel tells it: its state and,
// for each thread, the state, the kernel function it waits in and its
// system call (needs root, as scripts/test runs tests, for the last).
inline std::string ProcessState(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    const auto read = [](const std::string& path) {
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) {
            text.pop_back();
        }
        return text.empty() ? std::string("?") : text;
    };
    std::string state = "process " + std::to_string(pid) + ":\n";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(proc + "/task", error)) {
        const std::string path = task.path().string();
        state += "  thread " + task.path().filename().string() + ": " + read(path + "/stat") + "\n    waits in " +
                 read(path + "/wchan") + ", system call " + read(path + "/syscall") + "\n";
    }
    if (error) {
        state += "  gone (" + error.message() + ")\n";
    }
    return state;
}

// Until `watch` (vesk-cli watching kService) hears the service announce its
// start, for up to 20 s; a program that has ended fails the wait at once. A
// failure tells what it heard, where `program` stands and the end of its log
// at `log`.
inline ::testing::AssertionResult WaitForStart(ChildProcess& watch, ChildProcess& program, const std::string& log) {
    const std::string started = std::string("event\t") + kService + "\tdownload_manager_started";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string line;
    std::string heard;
    int status = -1;
    while (status == -1 && std::chrono::steady_clock::now() < deadline) {
        // Short turns, to see the program's end at once.
        line = watch.ReadLine(std::min<std::chrono::milliseconds>(
            std::chrono::milliseconds(50),
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())));
        if (line == started) {
            return ::testing::AssertionSuccess();
        }
        if (line == "<eof>") {
            break;
        }
        if (line != "<timeout>") {
            heard = line;
        }
        status = program.Wait(std::chrono::milliseconds(0));
    }
    // Read before it is reaped, while /proc still has it.
    const std::string state = status == -1 && program.pid() > 0 ? ProcessState(program.pid()) : std::string();
    if (status == -1) {
        status = program.Wait(std::chrono::milliseconds(0));
    }
    return ::testing::AssertionFailure()
           << "fetchwell's start announcement was not heard; last heard \"" << heard << "\"\n"
           << (status == -1 ? state : "it has ended with status " + std::to_string(status) + "\n")
           << "the end of its log:\n"
           << LogTail(log);
}

}  // namespace fetchwelltest

#endif  // FETCHWELL_TESTS_FETCHWELLONDEVICE_H
