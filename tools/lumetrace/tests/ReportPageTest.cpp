#include "lumetrace/ReportPage.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "lumetrace/ObservedEvent.h"

namespace {

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A frame with soft gradients, as a screen would look: it compresses.
unsigned char* gradientFrame(int width, int height) {
  auto* frame = static_cast<unsigned char*>(malloc(static_cast<size_t>(width) * height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) frame[y * width + x] = static_cast<unsigned char>((x / 8 + y / 8) & 0xff);
  return frame;
}

struct DecodedPng {
  unsigned width = 0;
  unsigned height = 0;
};

DecodedPng decodeThumbnail(const char* base64) {
  gsize length = 0;
  guchar* png = g_base64_decode(base64, &length);
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  DecodedPng result;
  if (png_image_begin_read_from_memory(&image, png, length)) {
    result.width = image.width;
    result.height = image.height;
    png_image_free(&image);
  }
  g_free(png);
  return result;
}

class ReportPageTest : public testing::Test {
 protected:
  void SetUp() override { g_queue_init(&events); }
  void TearDown() override {
    while (!g_queue_is_empty(&events)) freeObservedEvent(static_cast<ObservedEvent*>(g_queue_pop_head(&events)));
  }
  ObservedEvent* add(ObservedEventKind kind, int x = 0, int y = 0, int width = 0, int height = 0) {
    ObservedEvent* event = newObservedEvent();
    event->kind = kind;
    event->x = x;
    event->y = y;
    event->width = width;
    event->height = height;
    g_queue_push_tail(&events, event);
    return event;
  }
  ObservedEvent* addWithFrame(ObservedEventKind kind, int frameWidth, int frameHeight, int x, int y, int width = 0,
                              int height = 0) {
    ObservedEvent* event = add(kind, x, y, width, height);
    event->frame = gradientFrame(frameWidth, frameHeight);
    event->frameWidth = frameWidth;
    event->frameHeight = frameHeight;
    event->scale = 1;
    return event;
  }
  std::string page(bool disableScale = false) { return buildReportPage(&events, ReportOptions{20, disableScale}); }

  GQueue events;
};

TEST_F(ReportPageTest, EmptyListShowsTheNoEventsCaption) {
  const std::string html = page();
  EXPECT_EQ(html.rfind("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n<style>\n", 0), 0u);
  EXPECT_NE(html.find("th, td {padding: 4px;}\n"), std::string::npos);
  EXPECT_NE(html.find("<div id='calc' data-box='1'>\n"), std::string::npos);
  EXPECT_NE(html.find("<tr><td class='caption'>No Events recorded yet<span "
                      "onclick='document.location.reload(true);' class='clear'>Refresh</span></td></tr>\n"),
            std::string::npos);
  EXPECT_EQ(html.find("<tr class="), std::string::npos);
  EXPECT_EQ(html.find("Showing Last"), std::string::npos);
  const std::string tail = "<table style='background-color: lightgray;'>\n"
                           "<tr><td class='caption'>No Events recorded yet<span "
                           "onclick='document.location.reload(true);' class='clear'>Refresh</span></td></tr>\n"
                           "</table>\n</body>\n</html>\n";
  EXPECT_EQ(html.substr(html.size() - tail.size()), tail);
}

TEST_F(ReportPageTest, DamageOverlaysAreDividedByTheScale) {
  struct Case {
    const char* name;
    int frameWidth, frameHeight;
    bool disableScale;
    int scale;
    unsigned thumbWidth, thumbHeight;
  } cases[] = {
      {"device screen, 4x", 1448, 1072, false, 4, 362, 268},
      {"small screen, 2x", 758, 600, false, 2, 379, 300},
      {"scaling disabled", 758, 600, true, 1, 758, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    ObservedEvent* event = addWithFrame(kEventDamage, c.frameWidth, c.frameHeight, 101, 203, 405, 607);
    const std::string html = page(c.disableScale);
    EXPECT_EQ(event->scale, c.scale);
    EXPECT_EQ(event->frame, nullptr) << "the snapshot goes once the thumbnail exists";
    ASSERT_NE(event->thumbnail, nullptr);
    const DecodedPng png = decodeThumbnail(event->thumbnail);
    EXPECT_EQ(png.width, c.thumbWidth);
    EXPECT_EQ(png.height, c.thumbHeight);
    char overlay[256];
    snprintf(overlay, sizeof overlay,
             "<div id='region_1' class='damage_rect' style='left: %dpx; top: %dpx; width: %dpx; height: %dpx;'>"
             "</div>\n",
             101 / c.scale + 5, 203 / c.scale + 5, 405 / c.scale, 607 / c.scale);
    EXPECT_NE(html.find(overlay), std::string::npos) << html.substr(html.find("<td class='frame'>"), 400);
    EXPECT_NE(html.find(std::string("<img src='data:image/png;base64,") + event->thumbnail + "' />\n"),
              std::string::npos);
    EXPECT_NE(html.find("<tr><td><input type='checkbox' checked='checked' onchange=\"toggleRegion(this, "
                        "'region_1');\">101, 203 : 405 x 607</td></tr>\n"),
              std::string::npos);
    EXPECT_NE(html.find("<tr class='damage'>\n<td class='frame'>\n"), std::string::npos);
    EXPECT_NE(html.find("<tr><td>Damage</td></tr>\n"), std::string::npos);
  }
}

TEST_F(ReportPageTest, ButtonPointsAreScaledThenOffset) {
  addWithFrame(kEventButtonDown, 758, 600, 101, 51)->button = 1;
  addWithFrame(kEventButtonUp, 758, 600, 101, 51)->button = 1;
  const std::string html = page();
  EXPECT_NE(html.find("<div class='button_dn_point' style='left: 45px; top: 20px;'>\u2193</div>\n"),
            std::string::npos);
  EXPECT_NE(html.find("<div class='button_up_point' style='left: 45px; top: 20px;'>\u2191</div>\n"),
            std::string::npos);
  EXPECT_NE(html.find("<tr><td>Button <span class='btn'>1</span> \u2193</td></tr>\n"), std::string::npos);
  EXPECT_NE(html.find("<tr><td>Button <span class='btn'>1</span> \u2191</td></tr>\n"), std::string::npos);
  EXPECT_EQ(count(html, "<tr><td>101, 51</td></tr>\n"), 2);
  EXPECT_NE(html.find("Showing Last 2/20 Events <span onclick='clearAll();' class='clear'>Clear All</span>"),
            std::string::npos);
}

TEST_F(ReportPageTest, MarkersTakePaletteColoursInOrderOfFirstSight) {
  const int markers[] = {7, 7, 9, 7, 11, 12, 13, 14, 15};
  const ObservedEventKind kinds[] = {kEventEpdcStart, kEventEpdcSend, kEventEpdcEnd};
  int i = 0;
  for (int marker : markers) add(kinds[i++ % 3])->marker = marker;
  const std::string html = page();
  std::vector<std::string> colours;
  const std::regex colour("background-color: #([0-9a-f]+)'>");
  for (std::sregex_iterator it(html.begin(), html.end(), colour), end; it != end; ++it) colours.push_back((*it)[1]);
  EXPECT_EQ(colours, (std::vector<std::string>{"ffb6c1", "ffb6c1", "ffd700", "ffb6c1", "98fb98", "7fffd4", "bfff",
                                               "dda0dd", "ffb6c1"}));
  EXPECT_NE(html.find("<tr><td style='background-color: #ffb6c1'>\u2690 7</td></tr>\n"), std::string::npos);
  EXPECT_NE(html.find("<tr><td style='background-color: #ffb6c1'>\u2709 7</td></tr>\n"), std::string::npos);
  EXPECT_NE(html.find("<tr><td style='background-color: #ffd700'>\u2691 9</td></tr>\n"), std::string::npos);
  // Without snapshots, start and end show their marker flags in the picture cell.
  EXPECT_NE(html.find("<td class='frame'>\n<div class='epdc_marker_start'>\u2690 7</div>\n</td>\n"),
            std::string::npos);
  EXPECT_NE(html.find("<td class='frame'>\n<div class='epdc_marker_end'>\u2691 9</div>\n</td>\n"), std::string::npos);
  EXPECT_NE(html.find("<tr class='epdc_send'>\n<td class='frame'>\n</td>\n"), std::string::npos);
}

TEST_F(ReportPageTest, TimeIsWrittenWithSixMicrosecondDigitsInBothPlaces) {
  ObservedEvent* event = add(kEventDamage, 1, 2, 3, 4);
  event->seconds = 12;
  event->microseconds = 5000;
  event->delta = 42;
  const std::string html = page();
  EXPECT_NE(html.find("<tr><td class='id' onclick='pickEvent(1, 12.005000);'>1</td></tr>\n"), std::string::npos);
  EXPECT_NE(html.find("<tr><td>12.005000</td></tr>\n<tr><td>Delta: 42 ms</td></tr>\n"), std::string::npos);
}

TEST_F(ReportPageTest, AFailedEncodingKeepsTheSnapshotForTheNextReport) {
  // One pixel's PNG is larger than the pixel itself, so its encoding fails.
  ObservedEvent* event = addWithFrame(kEventDamage, 1, 1, 0, 0, 1, 1);
  testing::internal::CaptureStderr();
  const std::string first = page(/*disableScale=*/true);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors.substr(errors.size() - 16), "setjmp() failed\n") << errors;
  EXPECT_EQ(event->thumbnail, nullptr);
  ASSERT_NE(event->frame, nullptr);
  EXPECT_EQ(first.find("<img"), std::string::npos);
  EXPECT_EQ(first.find("class='damage_rect'"), std::string::npos);

  // The screen the snapshot holds can be encoded once it is larger.
  free(event->frame);
  event->frame = gradientFrame(64, 64);
  event->frameWidth = event->frameHeight = 64;
  const std::string second = page(true);
  EXPECT_NE(event->thumbnail, nullptr);
  EXPECT_EQ(event->frame, nullptr);
  EXPECT_NE(second.find("<img src='data:image/png;base64,"), std::string::npos);
}

TEST_F(ReportPageTest, WaveformTextIsEscaped) {
  ObservedEvent* event = add(kEventEpdcSend, 1, 2, 3, 4);
  event->marker = 3;
  snprintf(event->waveform, sizeof event->waveform, "waveform:<script>alert('x')</script> & (GC16)");
  const std::string html = page();
  EXPECT_NE(html.find("<tr><td>waveform:&lt;script&gt;alert(&apos;x&apos;)&lt;/script&gt; &amp; (GC16)</td></tr>\n"),
            std::string::npos);
  EXPECT_EQ(html.find("<script>alert"), std::string::npos);
  EXPECT_NE(html.find("toggleRegion(this, 'region_1');\">1, 2 : 3 x 4</td></tr>\n"), std::string::npos);
}

TEST_F(ReportPageTest, RowsAreNumberedFromOneInListOrder) {
  for (int i = 0; i < 3; ++i) add(kEventDamage, i, 0, 1, 1)->seconds = 100 + i;
  const std::string html = page();
  const size_t one = html.find("pickEvent(1, 100.000000);'>1<");
  const size_t two = html.find("pickEvent(2, 101.000000);'>2<");
  const size_t three = html.find("pickEvent(3, 102.000000);'>3<");
  ASSERT_NE(one, std::string::npos);
  ASSERT_NE(two, std::string::npos);
  ASSERT_NE(three, std::string::npos);
  EXPECT_LT(one, two);
  EXPECT_LT(two, three);
}

}  // namespace
