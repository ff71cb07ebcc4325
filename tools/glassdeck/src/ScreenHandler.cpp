#include "ScreenHandler.h"

#include "Console.h"
#include "ControlPage.h"
#include "InputChecks.h"
#include "WidgetTree.h"
#include "toolcommon/GreyPng.h"

#include <glib.h>
#include <libsoup/soup.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace glassdeck {

const char* const kPowerCommand = "vesk-send-event com.tamsel.powerd.debug dbg_power_button_pressed";
const char* const kHomeCommand = "gestureTest home";

namespace {

// Frames larger than this are not a screen; their size would also overflow
// the arithmetic of the encoder.
constexpr int64_t kMaxFramePixels = int64_t{1} << 28;

struct FreeDeleter {
  void operator()(void* p) const { free(p); }
};

ScreenReply textReply(unsigned status, const char* text) {
  return ScreenReply{status, "text/plain", text};
}

ScreenReply noFrame(FrameMemory& memory, const char* why) {
  forgetFrame(memory);
  return textReply(503, why);
}

// Steps of the overlay: none when the library, its answer or its shape
// fails; the window list as formatted JSON otherwise.
bool refreshTree(ScreenState& state, ScreenBackend& backend) {
  state.lastTree.clear();
  state.hasTree = false;
  if (!backend.wrenReady()) return false;
  std::unique_ptr<char, FreeDeleter> windows(backend.visibleWindows());
  if (!windows) return false;
  state.hasTree = buildWidgetTree(
      windows.get(), [&backend](const char* niceName) { return backend.widgetsOf(niceName); }, &state.lastTree);
  return state.hasTree;
}

ScreenReply serveFrame(ScreenState& state, ScreenBackend& backend, bool base64, bool wren) {
  FrameMemory& memory = state.frame;
  if (!backend.frameSourceReady()) return noFrame(memory, "no screen library");
  int width = 0, height = 0;
  std::unique_ptr<unsigned char, FreeDeleter> frame(backend.captureFrame(&width, &height));
  if (!frame || width <= 0 || height <= 0 || int64_t{width} * height > kMaxFramePixels) {
    GLASSDECK_SAY("Can't obtain frame buffer\n");
    return noFrame(memory, "no frame");
  }
  if (compareWithPrevious(memory, frame.get(), width, height, base64, wren) == FrameAnswer::Same) {
    return ScreenReply{200, "text/html", "same"};
  }

  unsigned char* png = nullptr;
  size_t pngLength = 0;
  if (!encodeGreyPng(frame.get(), width, height, width, &png, &pngLength, 1)) {
    return noFrame(memory, "frame could not be encoded");
  }
  std::unique_ptr<unsigned char, FreeDeleter> pngOwner(png);
  GLASSDECK_SAY("Served one frame %d x %d\n", width, height);

  ScreenReply reply;
  if (!base64) {
    reply.contentType = "image/png";
    reply.body.assign(reinterpret_cast<const char*>(png), pngLength);
  } else {
    std::unique_ptr<gchar, decltype(&g_free)> encoded(g_base64_encode(png, pngLength), g_free);
    reply.contentType = "text/html";
    reply.body = std::string("{\"img\":\"") + encoded.get() + "\"";
    if (wren && refreshTree(state, backend)) reply.body += ", \"wren\":" + state.lastTree;
    reply.body += "}";
  }
  rememberFrame(memory, frame.get(), width, height);
  return reply;
}

ScreenReply pressButton(ScreenBackend& backend, const char* value) {
  GLASSDECK_SAY("Send %s Button Event\n", printableText(value).c_str());
  // The value only chooses between two fixed commands; it never reaches the
  // shell.
  const bool power = g_strcmp0(value, "power") == 0;
  const int status = backend.runCommand(power ? kPowerCommand : kHomeCommand);
  if (status == 0) return ScreenReply{};
  return textReply(502, "button command failed");
}

ScreenReply tapAt(ScreenBackend& backend, const char* xText, const char* yText) {
  int x = 0, y = 0;
  if (!parseCoordinate(xText, &x) || !parseCoordinate(yText, &y)) return textReply(400, "bad coordinates");
  // A point left of or above the screen is answered as done, as the page has
  // always seen it; nothing is sent.
  if (x < 0 || y < 0) return ScreenReply{};
  switch (backend.tap(x, y)) {
    case TapResult::Done:
      return ScreenReply{};
    case TapResult::OutsideScreen:
      return textReply(400, "point outside the screen");
    case TapResult::Unavailable:
      break;
  }
  return textReply(503, "taps are not available");
}

}  // namespace

ScreenReply handleScreenQuery(ScreenState& state, ScreenBackend& backend, const char* query, bool accepted) {
  if (!query) return ScreenReply{200, "text/html", controlPage()};
  std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)> form(soup_form_decode(query), g_hash_table_unref);
  auto has = [&form](const char* key) { return g_hash_table_contains(form.get(), key) != FALSE; };
  auto value = [&form](const char* key) { return static_cast<const char*>(g_hash_table_lookup(form.get(), key)); };

  const bool acts = has("frame") || has("button") || (has("x") && has("y"));
  if (acts && !accepted) return textReply(401, "authentication required");
  if (has("frame")) return serveFrame(state, backend, has("base64"), has("wren"));
  if (has("button")) return pressButton(backend, value("button"));
  if (has("x") && has("y")) return tapAt(backend, value("x"), value("y"));
  return ScreenReply{200, "text/html", controlPage()};
}

}  // namespace glassdeck
