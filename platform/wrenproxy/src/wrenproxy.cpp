#include "wrenproxy/wrenproxy.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex callLock;

int ignoreProtocolError(Display*, XErrorEvent*) { return 0; }

// Xlib's defaults end the process when a connection breaks. For the
// connection of the running call both handlers return instead, and the walk
// stops at its next request; a break of any other connection goes on to the
// handler that was there before, since the I/O error handler is process-wide.
Display* current = nullptr;
bool connectionLost = false;
XIOErrorHandler previousIoHandler = nullptr;

int noteBrokenConnection(Display* broken) {
  if (broken == current) {
    connectionLost = true;
    return 0;
  }
  return previousIoHandler ? previousIoHandler(broken) : 0;
}

void noteLostConnection(Display*, void*) { connectionLost = true; }

// One connection for the length of one call, with window errors ignored:
// a window that vanishes between listing and reading is skipped.
class Session {
 public:
  Session() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    connectionLost = false;
    current = display_;
    XSetIOErrorExitHandler(display_, noteLostConnection, nullptr);
    static std::once_flag installIoHandler;
    std::call_once(installIoHandler, [] { previousIoHandler = XSetIOErrorHandler(noteBrokenConnection); });
    previous_ = XSetErrorHandler(ignoreProtocolError);
  }
  ~Session() {
    if (!display_) return;
    if (!connectionLost) XSync(display_, False);
    XSetErrorHandler(previous_);
    XCloseDisplay(display_);
    current = nullptr;
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Display* display() const { return connectionLost ? nullptr : display_; }

 private:
  Display* display_ = nullptr;
  XErrorHandler previous_ = nullptr;
};

std::string hexId(Window window) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", window);
  return text;
}

std::string niceNameOf(Display* display, Window window) {
  char* name = nullptr;
  std::string result;
  if (XFetchName(display, window, &name) && name && *name) result = name;
  if (name) XFree(name);
  return result.empty() ? hexId(window) : result;
}

std::vector<Window> childrenOf(Display* display, Window window) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<Window> result;
  if (XQueryTree(display, window, &root, &parent, &children, &count) && children) {
    result.assign(children, children + count);
  }
  if (children) XFree(children);
  return result;
}

bool viewable(Display* display, Window window, XWindowAttributes* attributes) {
  return !connectionLost && XGetWindowAttributes(display, window, attributes) &&
         attributes->map_state == IsViewable;
}

char* printAndFree(cJSON* json) {
  char* text = json ? cJSON_PrintUnformatted(json) : nullptr;
  cJSON_Delete(json);
  return text;
}

}  // namespace

extern "C" char* getAllVisibleWinInfo(void) {
  std::lock_guard<std::mutex> lock(callLock);
  Session session;
  Display* display = session.display();
  if (!display) return nullptr;
  cJSON* windows = cJSON_CreateArray();
  for (Window window : childrenOf(display, DefaultRootWindow(display))) {
    XWindowAttributes attributes;
    if (!viewable(display, window, &attributes)) continue;
    cJSON* item = cJSON_CreateObject();
    cJSON_AddStringToObject(item, "niceName", niceNameOf(display, window).c_str());
    cJSON_AddNumberToObject(item, "x", attributes.x);
    cJSON_AddNumberToObject(item, "y", attributes.y);
    cJSON_AddNumberToObject(item, "w", attributes.width);
    cJSON_AddNumberToObject(item, "h", attributes.height);
    cJSON_AddItemToArray(windows, item);
  }
  if (!session.display()) {
    cJSON_Delete(windows);
    return nullptr;
  }
  return printAndFree(windows);
}

extern "C" char* getAllWidgets(const char* niceName, int /*flags*/) {
  if (!niceName) return nullptr;
  std::lock_guard<std::mutex> lock(callLock);
  Session session;
  Display* display = session.display();
  if (!display) return nullptr;
  const Window root = DefaultRootWindow(display);
  Window top = 0;
  for (Window window : childrenOf(display, root)) {
    XWindowAttributes attributes;
    if (viewable(display, window, &attributes) && niceNameOf(display, window) == niceName) {
      top = window;
      break;
    }
  }
  if (!top) return nullptr;

  cJSON* widgets = cJSON_CreateArray();
  // Depth first, in stacking order, without recursion.
  std::vector<Window> pending;
  std::vector<Window> children = childrenOf(display, top);
  pending.assign(children.rbegin(), children.rend());
  while (!pending.empty()) {
    const Window window = pending.back();
    pending.pop_back();
    XWindowAttributes attributes;
    if (!viewable(display, window, &attributes)) continue;
    int left = 0, top = 0;
    Window unused = 0;
    if (!XTranslateCoordinates(display, window, root, 0, 0, &left, &top, &unused)) continue;
    cJSON* widget = cJSON_CreateObject();
    cJSON_AddStringToObject(widget, "name", niceNameOf(display, window).c_str());
    cJSON_AddBoolToObject(widget, "is_visible", 1);
    cJSON* position = cJSON_AddObjectToObject(widget, "position");
    cJSON_AddNumberToObject(position, "left", left);
    cJSON_AddNumberToObject(position, "top", top);
    cJSON* size = cJSON_AddObjectToObject(widget, "size");
    cJSON_AddNumberToObject(size, "width", attributes.width);
    cJSON_AddNumberToObject(size, "height", attributes.height);
    cJSON_AddItemToArray(widgets, widget);
    children = childrenOf(display, window);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  if (!session.display()) {
    cJSON_Delete(widgets);
    return nullptr;
  }
  cJSON* result = cJSON_CreateObject();
  cJSON_AddItemToObject(result, "all_widget_properties", widgets);
  return printAndFree(result);
}
