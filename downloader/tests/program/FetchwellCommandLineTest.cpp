// The fetchwell program started with words, as a person might start it by
// hand: it takes none, and a command line it does not take ends it before it
// takes its guard, sweeps the documents folder or reaches the bus.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DeviceLibrary.h"
#include "FetchwellOnDevice.h"
#include "TestSupport.h"
#include "devicepath/DevicePath.h"
#include "fetchwell/LeftoverSweep.h"

namespace {

namespace fs = std::filesystem;
using fetchwelltest::ChildProcess;
using fetchwelltest::Content;
using fetchwelltest::DeviceLibrary;
using fetchwelltest::kService;
using namespace std::chrono_literals;

const std::string kUsage = "usage: fetchwell (the content download service; it takes no words)\n";

TEST(FetchwellCommandLineTest, WordsAreRefusedOrAnsweredBeforeTheServiceStarts) {
    fetchwelltest::ProgramBus bus;
    ASSERT_TRUE(bus.started()) << "no bus of the test's own";
    ASSERT_NO_FATAL_FAILURE(fetchwelltest::PrepareDevice());
    // Everything in place for a real start, so that a command line taken as
    // one would start the service.
    DeviceLibrary utils("libtamselutils.so", TAMSELUTILS_LIBRARY);
    DeviceLibrary crash("libCrashnote.so", CRASHNOTE_LIBRARY);
    const std::string pidFile = devicepath::path("/var/run/Fetchwell.pid");
    const std::string books = fetchwell::LeftoverSweep::DocumentsFolder();
    fs::remove_all(books);
    fs::create_directories(books);
    // A transfer's file a killed run would leave: the start-up sweep takes it.
    const std::string leftover = books + "/FWBOOKX09-main.temp_content";
    std::ofstream(leftover) << "half a book";
    fetchwelltest::TempDir dir;

    ChildProcess watch({VESK_CLI, "watch", kService, "download_manager_started", "command_line_checked"});
    ASSERT_EQ(watch.ReadLine(), "ready");

    const struct {
        std::vector<std::string> words;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"--help"}, 0, kUsage, ""},
        {{"-h"}, 0, kUsage, ""},
        {{"--bogus"}, 2, "", "fetchwell: unknown option --bogus\n" + kUsage},
        {{"-x"}, 2, "", "fetchwell: unknown option -x\n" + kUsage},
        {{"extra"}, 2, "", "fetchwell: unexpected word extra\n" + kUsage},
        {{""}, 2, "", "fetchwell: unexpected word \"\"\n" + kUsage},
        {{"--help", "extra"}, 2, "", "fetchwell: unexpected word extra\n" + kUsage},
        {{"-h", "--help"}, 2, "", "fetchwell: unexpected word --help\n" + kUsage},
        {{"extra", "--help"}, 2, "", "fetchwell: unexpected word extra\n" + kUsage},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& word : c.words) {
            shown += "'" + word + "' ";
        }
        SCOPED_TRACE(shown);
        std::vector<std::string> argv{FETCHWELL};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        ChildProcess::Options options;
        options.stderrFile = dir.file("err.txt");
        ChildProcess program(argv, options);
        ASSERT_TRUE(program.started());
        std::string out;
        for (std::string line = program.ReadLine(20s); line != "<eof>"; line = program.ReadLine(20s)) {
            ASSERT_NE(line, "<timeout>") << "still running after printing: " << out;
            out += line + "\n";
        }
        EXPECT_EQ(program.Wait(20s), c.status);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(Content(dir.file("err.txt")), c.err);
        EXPECT_FALSE(fs::exists(pidFile)) << "the guard was taken";
        EXPECT_TRUE(fs::exists(leftover)) << "the documents folder was swept";
    }

    // A marker from the service's own name, after every run above has ended:
    // an announcement of any of them would have come first.
    ChildProcess marker({VESK_CLI, "--as", kService, "send", "command_line_checked"});
    EXPECT_EQ(marker.Wait(20s), 0);
    EXPECT_EQ(watch.ReadLine(20s), std::string("event\t") + kService + "\tcommand_line_checked");
    fs::remove_all(books);
}

}  // namespace
