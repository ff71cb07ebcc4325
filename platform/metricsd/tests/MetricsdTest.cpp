// fake-metricsd's command line, as run steps and tests start it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "fakehttp/BusyPort.h"
#include "fakehttp/ProgramRun.h"

namespace {

// A daemon that starts serves until it is stopped, so each of these ending
// by itself shows it never served; none leaves a record file.
TEST(FakeMetricsd, WrongCommandLinesAndABusyPortAreNamedAndLeaveNoRecord) {
    TempFolder folder;
    const std::string record = folder.path() + "/requests.txt";
    const std::string usage = "usage: fake-metricsd --record FILE [--port N] [--status CODE]\n";
    fakehttp::BusyPort busy;
    ASSERT_TRUE(busy.held());
    const std::string port = std::to_string(busy.port());
    ExpectRuns(FAKE_METRICSD,
               {
                   {{}, 2, "", "fake-metricsd: --record FILE is required\n" + usage},
                   {{"--port", "0"}, 2, "", "fake-metricsd: --record FILE is required\n" + usage},
                   {{"--record"}, 2, "", "fake-metricsd: --record needs a value\n" + usage},
                   {{"--record", record, "--status", "99"}, 2, "", "fake-metricsd: bad value for --status: 99\n" + usage},
                   {{"--record", record, "--port", "-1"}, 2, "", "fake-metricsd: bad value for --port: -1\n" + usage},
                   {{"--record", record, "extra"}, 2, "", "fake-metricsd: unknown option extra\n" + usage},
                   {{"--record", record, "--port", port}, 1, "",
                    "fake-metricsd: cannot listen on 127.0.0.1:" + port + ": Address already in use\n"},
                   // A record it cannot open: nothing announced, nothing served.
                   {{"--record", folder.path() + "/missing/requests.txt"}, 1, "",
                    "fake-metricsd: cannot open " + folder.path() + "/missing/requests.txt: No such file or directory\n"},
                   {{"--help"}, 0, usage, ""},
               },
               folder.path(), 10000, [&record](const ExpectedRun&) {
                   EXPECT_NE(access(record.c_str(), F_OK), 0) << "a record file was made";
                   unlink(record.c_str());
               });
}

}  // namespace
