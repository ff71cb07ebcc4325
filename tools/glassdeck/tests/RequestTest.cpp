// Which action a "/screen" query leads to, and what the tap and button
// requests do, over a backend of our own.
#include "ControlPage.h"
#include "FakeBackend.h"
#include "Options.h"
#include "ScreenHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace glassdeck {
namespace {

enum class Action { Page, Frame, Button, Tap, Nothing };

// What the backend saw of one request, as one of the actions.
Action actionOf(const FakeBackend& backend, const ScreenReply& reply) {
  if (backend.captures > 0) return Action::Frame;
  if (!backend.commands.empty()) return Action::Button;
  if (!backend.taps.empty()) return Action::Tap;
  if (reply.body == controlPage()) return Action::Page;
  return Action::Nothing;
}

FakeBackend screenOf64x32() {
  FakeBackend backend;
  backend.setFrame(std::vector<unsigned char>(64 * 32, 200), 64, 32);
  return backend;
}

TEST(RequestTest, KeysAreTriedInOrder) {
  const struct {
    const char* query;
    Action action;
  } cases[] = {
      {nullptr, Action::Page},
      {"", Action::Page},
      {"q=0.123", Action::Page},
      {"x=1", Action::Page},
      {"y=1&q=3", Action::Page},
      {"base64=1&wren=1", Action::Page},
      {"frame=1", Action::Frame},
      {"frame=", Action::Frame},
      {"x=1&y=2&button=home&frame=1", Action::Frame},
      {"button=power&x=1&y=2", Action::Button},
      {"button=", Action::Button},
      {"x=1&y=2", Action::Tap},
      {"q=9&y=2&x=1", Action::Tap},
  };
  for (const auto& c : cases) {
    FakeBackend backend = screenOf64x32();
    ScreenState state;
    const ScreenReply reply = handleScreenQuery(state, backend, c.query, true);
    EXPECT_EQ(actionOf(backend, reply), c.action) << (c.query ? c.query : "(no query)");
    EXPECT_EQ(reply.status, 200u) << (c.query ? c.query : "(no query)");
  }
}

TEST(RequestTest, PageIsHtmlAndEveryOtherPathRefreshes) {
  FakeBackend backend;
  ScreenState state;
  const ScreenReply page = handleScreenQuery(state, backend, nullptr, true);
  EXPECT_EQ(page.contentType, "text/html");
  EXPECT_NE(page.body.find("<title>Screen Control</title>"), std::string::npos);
  EXPECT_NE(page.body.find("src=\"/screen?frame=1\""), std::string::npos);
  EXPECT_EQ(refreshPage(),
            "<!DOCTYPE html>\n<html>\n<head>\n<meta http-equiv='Refresh' content='5; url=/screen'>\n</head>\n"
            "</html>\n");
  // Texts of other programs never go in as markup.
  EXPECT_EQ(page.body.find("innerHTML"), std::string::npos);
  EXPECT_EQ(page.body.find("document.write"), std::string::npos);
}

TEST(RequestTest, TapsTakeOnlyWellFormedPointsOnTheScreen) {
  const struct {
    const char* query;
    unsigned status;
    std::vector<std::pair<int, int>> taps;
  } cases[] = {
      {"x=10&y=20", 200, {{10, 20}}},
      {"x=0&y=0", 200, {{0, 0}}},
      {"x=10.9&y=3.2", 200, {{10, 3}}},
      {"x=99&y=49", 200, {{99, 49}}},
      // Left of or above the screen: answered, nothing sent.
      {"x=-1&y=5", 200, {}},
      {"x=5&y=-30", 200, {}},
      {"x=100&y=5", 400, {}},
      {"x=5&y=50", 400, {}},
      {"x=2147483647&y=0", 400, {}},
      {"x=abc&y=5", 400, {}},
      {"x=5&y=", 400, {}},
      {"x=1e2&y=5", 400, {}},
      {"x=%2010&y=5", 400, {}},
      {"x=99999999999&y=5", 400, {}},
  };
  for (const auto& c : cases) {
    FakeBackend backend;
    ScreenState state;
    const ScreenReply reply = handleScreenQuery(state, backend, c.query, true);
    EXPECT_EQ(reply.status, c.status) << c.query;
    EXPECT_EQ(backend.taps, c.taps) << c.query;
  }
}

TEST(RequestTest, TapWithoutDisplayIsUnavailable) {
  FakeBackend backend;
  backend.tapsAvailable = false;
  ScreenState state;
  EXPECT_EQ(handleScreenQuery(state, backend, "x=1&y=1", true).status, 503u);
}

TEST(RequestTest, ButtonsRunOnlyTheTwoFixedCommands) {
  const struct {
    const char* query;
    const char* command;
  } cases[] = {
      {"button=power", kPowerCommand},
      {"button=home", kHomeCommand},
      {"button=menu", kHomeCommand},
      {"button=POWER", kHomeCommand},
      {"button=%24(touch%20%2Ftmp%2Fx)%3Bpower", kHomeCommand},
      {"button=power%0a", kHomeCommand},
  };
  for (const auto& c : cases) {
    FakeBackend backend;
    ScreenState state;
    EXPECT_EQ(handleScreenQuery(state, backend, c.query, true).status, 200u) << c.query;
    EXPECT_EQ(backend.commands, std::vector<std::string>{c.command}) << c.query;
  }
  EXPECT_STREQ(kPowerCommand, "vesk-send-event com.tamsel.powerd.debug dbg_power_button_pressed");
  EXPECT_STREQ(kHomeCommand, "gestureTest home");
}

TEST(RequestTest, FailedButtonCommandIsBadGateway) {
  for (int status : {1, 127, -1}) {
    FakeBackend backend;
    backend.commandStatus = status;
    ScreenState state;
    EXPECT_EQ(handleScreenQuery(state, backend, "button=home", true).status, 502u) << status;
  }
}

TEST(RequestTest, RefusedRequestReadsAndSendsNothing) {
  for (const char* query : {"frame=1", "frame=1&base64=1&wren=1", "button=power", "x=1&y=1"}) {
    FakeBackend backend = screenOf64x32();
    backend.windows = "[]";
    ScreenState state;
    EXPECT_EQ(handleScreenQuery(state, backend, query, false).status, 401u) << query;
    EXPECT_EQ(backend.captures, 0) << query;
    EXPECT_TRUE(backend.commands.empty()) << query;
    EXPECT_TRUE(backend.taps.empty()) << query;
  }
}

std::pair<bool, Options> parse(std::vector<std::string> words, std::string* error) {
  words.insert(words.begin(), "glassdeck");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  int argc = static_cast<int>(words.size());
  char** args = argv.data();
  Options options;
  const bool ok = parseOptions(&argc, &args, &options, error);
  return {ok, options};
}

TEST(OptionsTest, DefaultsShortAndLongForms) {
  std::string error;
  auto parsed = parse({}, &error);
  ASSERT_TRUE(parsed.first);
  EXPECT_EQ(parsed.second.port, 6789);
  EXPECT_FALSE(parsed.second.hasPassword);

  parsed = parse({"-p", "8080", "-a", "pw"}, &error);
  ASSERT_TRUE(parsed.first);
  EXPECT_EQ(parsed.second.port, 8080);
  EXPECT_TRUE(parsed.second.hasPassword);
  EXPECT_EQ(parsed.second.password, "pw");

  parsed = parse({"--port=9", "--password", ""}, &error);
  ASSERT_TRUE(parsed.first);
  EXPECT_EQ(parsed.second.port, 9);
  EXPECT_FALSE(parsed.second.hasPassword);
  EXPECT_TRUE(parsed.second.emptyPassword);

  EXPECT_FALSE(parse({"-p", "eighty"}, &error).first);
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(parse({"--colour"}, &error).first);
}

// A word without an option is most likely a password typed without -a: it
// is refused, never served without one, and not repeated in the message.
TEST(OptionsTest, LeftOverWordsAreRefused) {
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"secret"}, std::vector<std::string>{"-p", "8080", "secret"},
        std::vector<std::string>{"-a", "pw", "more"}, std::vector<std::string>{"--", "secret"}}) {
    std::string error;
    EXPECT_FALSE(parse(words, &error).first) << words.back();
    EXPECT_NE(error.find("-a PASSWORD"), std::string::npos) << error;
    EXPECT_EQ(error.find(words.back()), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace glassdeck
