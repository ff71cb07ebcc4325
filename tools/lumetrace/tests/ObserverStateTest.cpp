#include "lumetrace/ObserverState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const std::string kSeparator(50, '=');

// An observer whose console is a string and whose snapshots are counted
// 4 x 2 frames.
class ObserverTest : public testing::Test {
 protected:
  void SetUp() override {
    initObserverState(&state);
    console = open_memstream(&text, &length);
    state.console = console;
    state.capture = &fakeCapture;
    state.captureFast = &fakeCaptureFast;
    captures = 0;
    fastCaptures = 0;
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

  static unsigned char* fakeCapture(int* width, int* height) {
    ++captures;
    *width = 4;
    *height = 2;
    return static_cast<unsigned char*>(calloc(8, 1));
  }
  static unsigned char* fakeCaptureFast(int* width, int* height) {
    ++fastCaptures;
    return fakeCapture(width, height);
  }

  ObserverState state;
  FILE* console = nullptr;
  char* text = nullptr;
  size_t length = 0;
  static int captures;
  static int fastCaptures;
};

int ObserverTest::captures = 0;
int ObserverTest::fastCaptures = 0;

TEST_F(ObserverTest, DeltasAndSeparatorsFromGivenTimes) {
  struct Step {
    const char* name;
    int32_t seconds, microseconds;
    int32_t delta;
    bool separator;
  } steps[] = {
      {"first event", 100, 500000, 0, false},
      {"3000 ms later", 103, 500000, 3000, false},
      {"3001 ms later", 106, 501000, 3001, true},
      {"3000.999 ms later", 109, 501999, 3000, false},
      // The microseconds' difference is truncated on its own, so a borrow
      // counts the whole second.
      {"borrow: 999.2 ms later", 110, 501199, 1000, false},
      {"1 us later", 110, 501200, 0, false},
      {"borrow: 999.999 ms later", 111, 501199, 1000, false},
      {"1498.301 ms later", 112, 999500, 1498, false},
      {"borrow: 1000.9 ms later", 114, 400, 1001, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const size_t before = output().size();
    EXPECT_EQ(stampEventAt(&state, s.seconds, s.microseconds), s.delta);
    EXPECT_EQ(output().substr(before), s.separator ? kSeparator + "\n" : "");
  }
}

TEST_F(ObserverTest, EventLineFormats) {
  printEventLine(&state, 12, 5000, "Damage at 1,2 3x4", 17);
  EXPECT_EQ(output(), "12.005000: Damage at 1,2 3x4 [\33[33m17 ms\33[0m]\n");
}

TEST_F(ObserverTest, QuietPrintsNeitherLinesNorSeparators) {
  state.quiet = true;
  stampEventAt(&state, 100, 0);
  EXPECT_EQ(stampEventAt(&state, 200, 0), 100000);
  printEventLine(&state, 200, 0, "Damage at 0,0 1x1", 0);
  observeDamage(&state, 1, 2, 3, 4);
  EXPECT_EQ(output(), "");
}

TEST_F(ObserverTest, ButtonLines) {
  observeButton(&state, true, 1, 10, 20);
  observeButton(&state, false, 3, 11, 21);
  const std::string lines = output();
  EXPECT_NE(lines.find(": Button[1] \u2193 at 10,20 [\33[33m0 ms\33[0m]\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find(": \33[32mButton[3] \u2191 at 11,21\33[0m [\33[33m"), std::string::npos) << lines;
}

TEST_F(ObserverTest, NothingIsRecordedWithoutAServer) {
  observeDamage(&state, 1, 2, 3, 4);
  observeButton(&state, true, 1, 5, 6);
  EXPECT_EQ(g_queue_get_length(&state.events), 0u);
  EXPECT_EQ(captures, 0);
  EXPECT_NE(output().find("Damage at 1,2 3x4"), std::string::npos);
}

TEST_F(ObserverTest, TheTwentyFirstRecordRemovesTheOldest) {
  state.recording = true;
  for (int i = 0; i < 21; ++i) observeDamage(&state, i, 0, 1, 1);
  ASSERT_EQ(g_queue_get_length(&state.events), 20u);
  auto* oldest = static_cast<ObservedEvent*>(g_queue_peek_head(&state.events));
  auto* newest = static_cast<ObservedEvent*>(g_queue_peek_tail(&state.events));
  EXPECT_EQ(oldest->x, 1);
  EXPECT_EQ(newest->x, 20);
  EXPECT_EQ(captures, 21);
  EXPECT_EQ(newest->kind, kEventDamage);
  EXPECT_EQ(newest->scale, 1);
  EXPECT_EQ(newest->frameWidth, 4);
  EXPECT_EQ(newest->frameHeight, 2);
  EXPECT_NE(newest->frame, nullptr);
}

TEST_F(ObserverTest, MaxLengthOneOrBelowKeepsTheLatest) {
  state.recording = true;
  for (int maxLength : {1, 0, -3}) {
    SCOPED_TRACE(maxLength);
    clearObservedEvents(&state);
    state.maxLength = maxLength;
    observeButton(&state, true, 1, 5, 6);
    observeButton(&state, false, 1, 7, 8);
    ASSERT_EQ(g_queue_get_length(&state.events), 1u);
    auto* only = static_cast<ObservedEvent*>(g_queue_peek_head(&state.events));
    EXPECT_EQ(only->kind, kEventButtonUp);
    EXPECT_EQ(only->button, 1);
    EXPECT_EQ(only->x, 7);
  }
}

TEST_F(ObserverTest, FastOptionPicksTheFastCapture) {
  state.recording = true;
  state.fast = true;
  observeDamage(&state, 0, 0, 1, 1);
  EXPECT_EQ(fastCaptures, 1);
  EXPECT_EQ(captures, 1);  // the fake fast capture counts both
}

TEST_F(ObserverTest, FailedCaptureLeavesTheRecordWithoutSnapshot) {
  state.recording = true;
  state.capture = [](int*, int*) -> unsigned char* { return nullptr; };
  observeDamage(&state, 3, 4, 5, 6);
  ASSERT_EQ(g_queue_get_length(&state.events), 1u);
  auto* event = static_cast<ObservedEvent*>(g_queue_peek_head(&state.events));
  EXPECT_EQ(event->frame, nullptr);
  EXPECT_EQ(event->frameWidth, 0);
  EXPECT_EQ(event->width, 5);
}

}  // namespace
