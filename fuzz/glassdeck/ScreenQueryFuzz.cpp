// One "/screen" query, raw from the input, answered by glassdeck's request
// handler over a backend of our own: a fixed screen-like frame, fixed window
// and widget texts, a 100 x 50 screen that records taps, and a shell that
// records commands. Each input is answered twice on fresh state: once as a
// refused request, once as an accepted one.
//
// Whatever the query: no crash; a refused request reads no frame, sends no
// tap and runs no command; an accepted one answers 200, 400, 502 or 503,
// taps only with 200 and inside the screen, runs only one of the two fixed
// commands, and a 400 sends nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "ScreenHandler.h"

using namespace glassdeck;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 32;

struct RecordingBackend : ScreenBackend {
  int captures = 0;
  std::vector<std::pair<int, int>> taps;
  std::vector<std::string> commands;

  bool frameSourceReady() override { return true; }
  unsigned char* captureFrame(int* width, int* height) override {
    ++captures;
    auto* frame = static_cast<unsigned char*>(std::malloc(kWidth * kHeight));
    for (int i = 0; i < kWidth * kHeight; ++i) frame[i] = static_cast<unsigned char>((i % kWidth) * 4);
    *width = kWidth;
    *height = kHeight;
    return frame;
  }
  bool wrenReady() override { return true; }
  char* visibleWindows() override { return strdup(R"([{"niceName": "main", "x": 0}, {"niceName": 3}])"); }
  char* widgetsOf(const char*) override { return strdup(R"({"all_widget_properties": [{"name": "ok"}]})"); }
  TapResult tap(int x, int y) override {
    FUZZ_CHECK(x >= 0 && y >= 0, "a tap at a negative point");
    if (x >= 100 || y >= 50) return TapResult::OutsideScreen;
    taps.emplace_back(x, y);
    return TapResult::Done;
  }
  int runCommand(const char* command) override {
    commands.push_back(command);
    return 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A URL's query is text without NUL bytes.
  const std::string query(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));

  {
    RecordingBackend backend;
    ScreenState state;
    const ScreenReply reply = handleScreenQuery(state, backend, query.c_str(), false);
    FUZZ_CHECK(backend.captures == 0 && backend.taps.empty() && backend.commands.empty(),
               "a refused request read the screen or sent input");
    FUZZ_CHECK(reply.status == 200 || reply.status == 401, "a refused request got another status");
  }

  RecordingBackend backend;
  ScreenState state;
  const ScreenReply reply = handleScreenQuery(state, backend, query.c_str(), true);
  const unsigned s = reply.status;
  FUZZ_CHECK(s == 200 || s == 400 || s == 502 || s == 503, "an unexpected status");
  FUZZ_CHECK(backend.taps.size() <= 1 && backend.commands.size() <= 1, "more than one action");
  if (!backend.taps.empty()) FUZZ_CHECK(s == 200, "a tap with a refusing answer");
  if (s == 400) FUZZ_CHECK(backend.taps.empty() && backend.commands.empty(), "a refused point was acted on");
  for (const std::string& command : backend.commands) {
    FUZZ_CHECK(command == kPowerCommand || command == kHomeCommand, "a command other than the fixed two");
  }
  return 0;
}
