// The observer on the shared display, watched through its console lines.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "E2eSupport.h"

namespace lumetrace_e2e {
namespace {

const char kYellowZero[] = " [\33[33m0 ms\33[0m]\n";

// Draws until the observer reports the window's area: it prints nothing
// before its damage session exists, so the first drawings may go unseen.
bool drawUntilSeen(XClient* client, const Observer& observer, const std::string& line) {
  return waitUntil([&] {
    client->draw();
    return observer.waitForOutput(line, 0.2);
  });
}

TEST(ConsoleE2ETest, DamageAndButtonsOfATestClient) {
  Observer observer(setup({}));
  XClient client(40, 60, 120, 80);
  ASSERT_TRUE(client.ok()) << "needs the shared virtual display (scripts/services.sh)";
  ASSERT_TRUE(drawUntilSeen(&client, observer, ": Damage at 40,60 120x80 [")) << observer.output() << observer.errors();
  client.click(77, 88);
  ASSERT_TRUE(observer.waitForOutput("\33[32mButton[1] \u2191 at 77,88\33[0m [")) << observer.output();

  const std::string lines = observer.output();
  EXPECT_NE(lines.find(": Button[1] \u2193 at 77,88 [\33[33m"), std::string::npos) << lines;
  // The first line is the first event: a time stamp and delta 0.
  const std::string first = lines.substr(0, lines.find('\n') + 1);
  EXPECT_TRUE(std::regex_search(first, std::regex("^[0-9]+\\.[0-9]{6}: Damage at "))) << first;
  EXPECT_EQ(first.substr(first.size() - strlen(kYellowZero)), kYellowZero) << first;
  EXPECT_EQ(lines.find("==="), std::string::npos) << "no separator within a few seconds";
}

TEST(ConsoleE2ETest, QuietPrintsNoEventLines) {
  std::unique_ptr<Observer> observer;
  const int port = startWithReport(setup({"-q", "-l", "1"}), &observer);
  ASSERT_NE(port, 0);
  XClient client(40, 60, 120, 80);
  ASSERT_TRUE(client.ok());
  std::string report;
  // The report is the witness that events were seen.
  ASSERT_TRUE(waitUntil([&] {
    client.draw();
    return httpGet(port, "/", &report) == 200 && report.find("<tr class='damage'>") != std::string::npos;
  }));
  client.click(50, 70);
  ASSERT_TRUE(waitUntil([&] {
    return httpGet(port, "/", &report) == 200 && report.find("<tr class='button_up'>") != std::string::npos;
  }));
  EXPECT_NE(report.find("Showing Last 1/1 Events"), std::string::npos) << report.substr(report.find("<body>"));
  // Without a frame buffer here, the capture's own error lines remain.
  const std::string output = observer->output();
  EXPECT_EQ(output.rfind("Will listen on port: " + std::to_string(port) + ". Use browser to access.\n", 0), 0u);
  for (const char* eventText : {"Damage at", "Button[", " ms\33[0m]", "====="}) {
    EXPECT_EQ(output.find(eventText), std::string::npos) << eventText << "\n" << output;
  }
}

// Each is refused before the display is opened, with the reason on
// standard error.
TEST(ConsoleE2ETest, CommandLineErrorsExitOne) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--no-such-option"}, "Unknown option --no-such-option"},
      {{"-p", "eighty"}, "eighty"},
      {{"-p", "80x"}, "80x"},
      {{"-l", "99999999999"}, "99999999999"},
      {{"-l"}, "Missing argument for -l"},
      {{"-p", "-1"}, "port -1 is negative"},
      {{"-l", "0"}, "max-length 0 is below 1"},
      {{"-l", "-5"}, "max-length -5 is below 1"},
      {{"-q", "extra"}, "unexpected argument extra"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first.back());
    Observer observer(setup(c.first, {"DISPLAY=:64999"}));
    EXPECT_EQ(observer.waitForExit(), 1);
    const std::string errors = observer.errors();
    EXPECT_EQ(errors.rfind("Command Line Option Parsing Failed: ", 0), 0u) << errors;
    EXPECT_NE(errors.find(c.second), std::string::npos) << errors;
    EXPECT_NE(errors.find(" (Try --help)\n\n"), std::string::npos) << errors;
    EXPECT_EQ(observer.output(), "");
  }
}

TEST(ConsoleE2ETest, NoDisplayServerExitsOne) {
  Observer observer(setup({}, {"DISPLAY=:64999"}));
  EXPECT_EQ(observer.waitForExit(), 1);
  EXPECT_EQ(observer.errors(), "Can NOT open display\n");
  EXPECT_EQ(observer.output(), "");
}

TEST(ConsoleE2ETest, HelpNamesEveryOption) {
  Observer observer(setup({"--help"}));
  EXPECT_EQ(observer.waitForExit(), 0);
  const std::string help = observer.output();
  for (const char* line : {"- X damage input event observer", "-p, --port", "port to listen (Best use together with -q -f)",
                           "-l, --max-length", "max length of the event list", "-d, --disable-scale",
                           "disable frame scale down", "-q, --quiet", "disable console output", "-e, --include-epdc",
                           "include EPDC events ('stop syslog' first)", "-f, --fast",
                           "Try capture as fast as possible on same orientation"}) {
    EXPECT_NE(help.find(line), std::string::npos) << line << "\n" << help;
  }
}

}  // namespace
}  // namespace lumetrace_e2e
