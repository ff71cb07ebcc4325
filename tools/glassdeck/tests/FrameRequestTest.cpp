// The frame requests as sequences: what each request of a sequence gets
// back, with the "same" and "wren" rules, over a backend of our own.
#include "ControlPage.h"
#include "FakeBackend.h"
#include "ScreenHandler.h"
#include "TestSupport.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glassdeck {
namespace {

enum class Screen { A, B, Rotated, Tiny, Null, Huge, Negative, NoLibrary };
enum class Expect { Png, Json, JsonWithTree, Same, Unavailable };

struct Step {
  const char* query;
  Screen screen;
  Expect expect;
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

constexpr int kWidth = 64;
constexpr int kHeight = 32;

std::vector<unsigned char> pictureA() {
  std::vector<unsigned char> pixels(kWidth * kHeight);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>((i % kWidth) * 4);
  return pixels;
}

void show(FakeBackend& backend, Screen screen) {
  backend.frameLibrary = screen != Screen::NoLibrary;
  backend.nullFrame = screen == Screen::Null;
  std::vector<unsigned char> a = pictureA();
  switch (screen) {
    case Screen::A:
      backend.setFrame(a, kWidth, kHeight);
      break;
    case Screen::B:
      a[100] ^= 0xff;
      backend.setFrame(a, kWidth, kHeight);
      break;
    case Screen::Rotated:
      // The same bytes, the other way round.
      backend.setFrame(a, kHeight, kWidth);
      break;
    case Screen::Tiny:
      // Too small for any PNG to fit in its own size: the encoder fails.
      backend.setFrame({0}, 1, 1);
      break;
    case Screen::Huge:
      // Claims 2^29 pixels with a one-byte buffer: reading it would fault.
      backend.setFrame({0}, 1 << 15, 1 << 14);
      break;
    case Screen::Negative:
      backend.setFrame({0}, -4, 8);
      break;
    case Screen::Null:
    case Screen::NoLibrary:
      break;
  }
}

const char* describe(Expect expect) {
  switch (expect) {
    case Expect::Png: return "png";
    case Expect::Json: return "json without tree";
    case Expect::JsonWithTree: return "json with tree";
    case Expect::Same: return "same";
    case Expect::Unavailable: return "503";
  }
  return "?";
}

// Checks one reply against what the step expects; the picture inside must
// have the size the backend reported.
void check(const ScreenReply& reply, const Step& step, const FakeBackend& backend) {
  SCOPED_TRACE(std::string(step.query) + " expecting " + describe(step.expect));
  unsigned width = 0, height = 0;
  switch (step.expect) {
    case Expect::Unavailable:
      EXPECT_EQ(reply.status, 503u);
      EXPECT_FALSE(reply.body.empty());
      return;
    case Expect::Same:
      EXPECT_EQ(reply.status, 200u);
      EXPECT_EQ(reply.contentType, "text/html");
      EXPECT_EQ(reply.body, "same");
      return;
    case Expect::Png:
      EXPECT_EQ(reply.status, 200u);
      EXPECT_EQ(reply.contentType, "image/png");
      ASSERT_TRUE(pngSize(reply.body, &width, &height));
      break;
    case Expect::Json:
    case Expect::JsonWithTree: {
      EXPECT_EQ(reply.status, 200u);
      EXPECT_EQ(reply.contentType, "text/html");
      cJSON* json = cJSON_Parse(reply.body.c_str());
      ASSERT_TRUE(cJSON_IsObject(json)) << reply.body;
      const cJSON* img = cJSON_GetObjectItemCaseSensitive(json, "img");
      const cJSON* wren = cJSON_GetObjectItemCaseSensitive(json, "wren");
      const bool pictureOk = cJSON_IsString(img) && pngSize(base64Decode(img->valuestring), &width, &height);
      const bool treeOk = step.expect == Expect::JsonWithTree ? cJSON_IsArray(wren) : wren == nullptr;
      cJSON_Delete(json);
      ASSERT_TRUE(pictureOk) << reply.body;
      EXPECT_TRUE(treeOk) << reply.body;
      break;
    }
  }
  EXPECT_EQ(static_cast<int>(width), backend.width);
  EXPECT_EQ(static_cast<int>(height), backend.height);
}

constexpr const char* kBase64 = "frame=1&base64=1&q=0.25";
constexpr const char* kWren = "frame=1&base64=1&wren=1&q=0.5";
constexpr const char* kPlain = "frame=1";

const std::vector<Sequence>& sequences() {
  static const std::vector<Sequence> all = {
      {"unchanged screen, base64 twice",
       {{kBase64, Screen::A, Expect::Json}, {kBase64, Screen::A, Expect::Same}, {kBase64, Screen::A, Expect::Same}}},
      {"wren added on the second request",
       {{kBase64, Screen::A, Expect::Json}, {kWren, Screen::A, Expect::JsonWithTree}, {kWren, Screen::A, Expect::Same}}},
      // The first request has no frame to compare with, which leaves the
      // wren flag off: the second wren request still gets the tree.
      {"wren from the start",
       {{kWren, Screen::A, Expect::JsonWithTree},
        {kWren, Screen::A, Expect::JsonWithTree},
        {kWren, Screen::A, Expect::Same}}},
      {"wren switched off and on again",
       {{kBase64, Screen::A, Expect::Json},
        {kWren, Screen::A, Expect::JsonWithTree},
        {kBase64, Screen::A, Expect::Same},
        {kWren, Screen::A, Expect::JsonWithTree}}},
      {"plain requests are always PNG",
       {{kPlain, Screen::A, Expect::Png}, {kPlain, Screen::A, Expect::Png}, {kPlain, Screen::A, Expect::Png}}},
      // The control page's first picture is a plain request: its first
      // base64 refresh of an unchanged screen has nothing new to show.
      {"a plain request is remembered too",
       {{kPlain, Screen::A, Expect::Png}, {kBase64, Screen::A, Expect::Same}, {kBase64, Screen::B, Expect::Json}}},
      // A page loaded while the overlay was on elsewhere: ticking WREN on a
      // still screen must still bring the tree.
      {"wren ticked after a page load on a still screen",
       {{kWren, Screen::A, Expect::JsonWithTree},
        {kWren, Screen::A, Expect::JsonWithTree},
        {kPlain, Screen::A, Expect::Png},
        {kBase64, Screen::A, Expect::Same},
        {kWren, Screen::A, Expect::JsonWithTree}}},
      {"changed pixels",
       {{kBase64, Screen::A, Expect::Json}, {kBase64, Screen::B, Expect::Json}, {kBase64, Screen::B, Expect::Same}}},
      {"rotation with the same bytes",
       {{kBase64, Screen::A, Expect::Json},
        {kBase64, Screen::Rotated, Expect::Json},
        {kBase64, Screen::Rotated, Expect::Same},
        {kBase64, Screen::A, Expect::Json}}},
      {"the request after an encoding failure",
       {{kBase64, Screen::A, Expect::Json}, {kBase64, Screen::Tiny, Expect::Unavailable},
        {kBase64, Screen::A, Expect::Json}}},
      {"the request after a missing frame",
       {{kBase64, Screen::A, Expect::Json}, {kBase64, Screen::Null, Expect::Unavailable},
        {kBase64, Screen::A, Expect::Json}}},
      {"sizes that are no screen",
       {{kBase64, Screen::A, Expect::Json}, {kBase64, Screen::Huge, Expect::Unavailable},
        {kPlain, Screen::Negative, Expect::Unavailable}, {kBase64, Screen::A, Expect::Json}}},
      {"no screen library",
       {{kBase64, Screen::A, Expect::Json}, {kPlain, Screen::NoLibrary, Expect::Unavailable},
        {kBase64, Screen::A, Expect::Json}}},
  };
  return all;
}

TEST(FrameRequestTest, SequencesOfRequests) {
  for (const Sequence& sequence : sequences()) {
    SCOPED_TRACE(sequence.name);
    FakeBackend backend;
    backend.windows = R"([{"niceName": "main"}])";
    backend.widgets["main"] = R"({"all_widget_properties": []})";
    ScreenState state;
    for (const Step& step : sequence.steps) {
      show(backend, step.screen);
      check(handleScreenQuery(state, backend, step.query, true), step, backend);
    }
  }
}

TEST(FrameRequestTest, NoScreenLibraryReadsNoFrame) {
  FakeBackend backend;
  backend.frameLibrary = false;
  ScreenState state;
  EXPECT_EQ(handleScreenQuery(state, backend, kPlain, true).status, 503u);
  EXPECT_EQ(backend.captures, 0);
}

TEST(FrameRequestTest, TreeCarriesWidgetsOrIsLeftOut) {
  FakeBackend backend;
  backend.setFrame(pictureA(), kWidth, kHeight);
  backend.windows = R"([{"niceName": "main", "x": 1}])";
  backend.widgets["main"] = R"({"all_widget_properties": [{"name": "ok"}]})";
  ScreenState state;
  ScreenReply reply = handleScreenQuery(state, backend, kWren, true);
  cJSON* json = cJSON_Parse(reply.body.c_str());
  cJSON* expected = cJSON_Parse(R"([{"niceName": "main", "x": 1, "widgets": [{"name": "ok"}]}])");
  EXPECT_TRUE(cJSON_Compare(cJSON_GetObjectItemCaseSensitive(json, "wren"), expected, 1)) << reply.body;
  cJSON_Delete(expected);
  cJSON_Delete(json);

  // Without the proxy, or with an answer that is no list, the reply is
  // the picture alone.
  for (const char* windows : {static_cast<const char*>(nullptr), "{}", "garbage"}) {
    backend.windows = windows;
    ScreenState fresh;
    reply = handleScreenQuery(fresh, backend, kWren, true);
    EXPECT_EQ(reply.body.find("\"wren\""), std::string::npos) << (windows ? windows : "null");
    EXPECT_EQ(reply.body.compare(0, 8, "{\"img\":\""), 0);
  }
  backend.wrenLibrary = false;
  ScreenState fresh;
  reply = handleScreenQuery(fresh, backend, kWren, true);
  EXPECT_EQ(reply.body.find("\"wren\""), std::string::npos);
}

}  // namespace
}  // namespace glassdeck
