#include "lumetrace/ControllerLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(ControllerLineTest, ParserTable) {
  const std::string longWaveform = "waveform:" + std::string(80, 'w') + ") rest";
  const std::string sendLong = "[3] Sending update. " + longWaveform;
  struct Case {
    const char* name;
    std::string text;
    bool parsed;
    ObservedEventKind kind;
    int marker;
    const char* message;
    bool region;
    int x, y, width, height;
    std::string waveform;
  } cases[] = {
      {"start", "[12] update start marker=12, time=1", true, kEventEpdcStart, 12, "update start marker=12, time=1",
       false, 0, 0, 0, 0, ""},
      {"end", "[12] update end marker=12, time=9", true, kEventEpdcEnd, 12, "update end marker=12, time=9", false, 0,
       0, 0, 0, ""},
      {"send with region and waveform",
       "[7] Sending update. waveform:0x4 (mode GC16) top=10, left=20, width=300, height=400", true, kEventEpdcSend, 7,
       nullptr, true, 20, 10, 300, 400, "waveform:0x4 (mode GC16)"},
      {"send without top=", "[7] Sending update. waveform:0x1 (DU) done", true, kEventEpdcSend, 7, nullptr, false, 0,
       0, 0, 0, "waveform:0x1 (DU)"},
      {"send with a short region", "[7] Sending update. top=10, left=20, width=300", true, kEventEpdcSend, 7, nullptr,
       false, 0, 0, 0, 0, ""},
      {"waveform without ') '", "[7] Sending update. waveform:0x1 (DU)", true, kEventEpdcSend, 7, nullptr, false, 0, 0,
       0, 0, ""},
      {"waveform cut to 63", sendLong, true, kEventEpdcSend, 3, nullptr, false, 0, 0, 0, 0, longWaveform.substr(0, 63)},
      {"marker 0", "[0] update start marker=0", false, kEventDamage, 0, nullptr, false, 0, 0, 0, 0, ""},
      {"negative marker", "[-4] update start marker=-4", false, kEventDamage, 0, nullptr, false, 0, 0, 0, 0, ""},
      {"no number", "[x] update start marker=1", false, kEventDamage, 0, nullptr, false, 0, 0, 0, 0, ""},
      {"unknown prefix", "[5] panel temperature 24", false, kEventDamage, 0, nullptr, false, 0, 0, 0, 0, ""},
      {"no '] '", "[5]update start marker=5", false, kEventDamage, 0, nullptr, false, 0, 0, 0, 0, ""},
      {"no '['", "5] update start marker=5", false, kEventDamage, 0, nullptr, false, 0, 0, 0, 0, ""},
      {"empty", "", false, kEventDamage, 0, nullptr, false, 0, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerLine line;
    ASSERT_EQ(parseControllerLine(c.text.c_str(), &line), c.parsed);
    if (!c.parsed) continue;
    EXPECT_EQ(line.kind, c.kind);
    EXPECT_EQ(line.marker, c.marker);
    if (c.message) {
      EXPECT_STREQ(line.message, c.message);
    }
    EXPECT_EQ(line.hasRegion, c.region);
    EXPECT_EQ(line.x, c.x);
    EXPECT_EQ(line.y, c.y);
    EXPECT_EQ(line.width, c.width);
    EXPECT_EQ(line.height, c.height);
    EXPECT_EQ(line.waveform, c.waveform);
  }
}

// A kernel log that hands out prepared reads, -1 standing for a failure,
// and records every pause.
struct FakeLog {
  std::vector<std::string> reads;
  size_t next = 0;
  std::vector<unsigned> pauses;
  int unreadBytes = 0;
  int drainedLength = 0;

  static int read(char* buffer, int length, void* data) {
    auto* log = static_cast<FakeLog*>(data);
    if (log->next >= log->reads.size()) return -1;
    const std::string& text = log->reads[log->next++];
    if (text == "FAIL") return -1;
    log->drainedLength = length;
    const int n = static_cast<int>(text.size()) < length ? static_cast<int>(text.size()) : length;
    memcpy(buffer, text.data(), n);
    return n;
  }
  static int unread(void* data) { return static_cast<FakeLog*>(data)->unreadBytes; }
  static void pause(unsigned ms, void* data) { static_cast<FakeLog*>(data)->pauses.push_back(ms); }
  KernelLogSource source() { return KernelLogSource{read, unread, pause, this}; }
};

class KernelLogTest : public testing::Test {
 protected:
  void SetUp() override {
    initObserverState(&state);
    console = open_memstream(&text, &length);
    state.console = console;
    state.capture = [](int* w, int* h) -> unsigned char* {
      *w = 2;
      *h = 2;
      return static_cast<unsigned char*>(calloc(4, 1));
    };
  }
  void TearDown() override {
    clearObservedEvents(&state);
    fclose(console);
    free(text);
  }
  std::string output() {
    fflush(console);
    return std::string(text, length);
  }
  ObservedEvent* event(int i) { return static_cast<ObservedEvent*>(g_queue_peek_nth(&state.events, i)); }

  ObserverState state;
  FILE* console = nullptr;
  char* text = nullptr;
  size_t length = 0;
};

TEST_F(KernelLogTest, SeveralLinesPerReadAreObservedInOrder) {
  state.recording = true;
  FakeLog log;
  log.reads = {
      "<6>[  10.1] mxc_epdc_fb: [4] update start marker=4\n"
      "<6>[  10.2] usb 1-1: new device\n"
      "<6>[  10.3] mxc_epdc_fb: [4] Sending update. waveform:0x2 (GC16) top=8, left=16, width=32, height=64\n"
      "<6>[  10.4] mxc_epdc_fb: [0] update end marker=0\n"
      "<6>[  10.5] mxc_epdc_fb: [4] update end marker=4",
  };
  ASSERT_TRUE(readKernelLogOnce(&state, log.source()));
  EXPECT_EQ(log.drainedLength, 8191);
  EXPECT_TRUE(log.pauses.empty());
  ASSERT_EQ(g_queue_get_length(&state.events), 3u);
  EXPECT_EQ(event(0)->kind, kEventEpdcStart);
  EXPECT_EQ(event(0)->frame, nullptr);
  EXPECT_EQ(event(0)->scale, 0);
  EXPECT_EQ(event(1)->kind, kEventEpdcSend);
  EXPECT_EQ(event(1)->marker, 4);
  EXPECT_EQ(event(1)->x, 16);
  EXPECT_EQ(event(1)->y, 8);
  EXPECT_EQ(event(1)->width, 32);
  EXPECT_EQ(event(1)->height, 64);
  EXPECT_NE(event(1)->frame, nullptr);
  EXPECT_EQ(event(1)->scale, 1);
  EXPECT_STREQ(event(1)->waveform, "waveform:0x2 (GC16)");
  EXPECT_EQ(event(2)->kind, kEventEpdcEnd);

  const std::string lines = output();
  EXPECT_NE(lines.find(": EPDC [4] update start marker=4 [\33[33m0 ms\33[0m]\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find(": EPDC [4] Sending update. waveform:0x2"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("usb"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("[0]"), std::string::npos) << lines;
}

TEST_F(KernelLogTest, AFailingReadBacksOff) {
  FakeLog log;
  log.reads = {"FAIL", "mxc_epdc_fb: [2] update end marker=2\n", "FAIL"};
  EXPECT_FALSE(readKernelLogOnce(&state, log.source()));
  EXPECT_EQ(log.pauses, std::vector<unsigned>{1000});
  EXPECT_TRUE(readKernelLogOnce(&state, log.source()));
  EXPECT_EQ(log.pauses.size(), 1u);
  EXPECT_NE(output().find("EPDC [2] update end marker=2"), std::string::npos);
  EXPECT_FALSE(readKernelLogOnce(&state, log.source()));
  EXPECT_EQ(log.pauses.size(), 2u);
}

TEST_F(KernelLogTest, DrainReadsOnlyWhenSomethingWaits) {
  FakeLog log;
  log.reads = {"mxc_epdc_fb: [2] update end marker=2\n"};
  drainKernelLog(log.source());
  EXPECT_EQ(log.next, 0u);
  log.unreadBytes = 40;
  drainKernelLog(log.source());
  EXPECT_EQ(log.next, 1u);
  EXPECT_EQ(log.drainedLength, 16384);
  EXPECT_EQ(output(), "");
}

}  // namespace
