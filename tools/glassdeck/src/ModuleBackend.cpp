#include "ModuleBackend.h"

#include "Console.h"
#include "devicepath/DevicePath.h"

#include <gmodule.h>
#include <sys/wait.h>

namespace glassdeck {

namespace {

void closeModule(gpointer module) { g_module_close(static_cast<GModule*>(module)); }

// A library that cannot be opened is not reported: off the device, or on a
// device without it, the requests that need it answer without it.
GModule* openDeviceLibrary(const char* devicePath) {
  return g_module_open(devicepath::path(devicePath).c_str(), static_cast<GModuleFlags>(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
}

template <typename Function>
bool lookUp(GModule* module, const char* name, Function* function) {
  gpointer symbol = nullptr;
  if (!module || !g_module_symbol(module, name, &symbol) || !symbol) return false;
  *function = reinterpret_cast<Function>(symbol);
  return true;
}

}  // namespace

ModuleBackend::ModuleBackend(GObject* owner) : owner_(owner) {}

void ModuleBackend::loadFrameLibrary() {
  if (frameTried_) return;
  frameTried_ = true;
  GModule* module = openDeviceLibrary("/usr/lib/libScreenkeep.so");
  if (!module) return;
  g_object_set_data_full(owner_, "key_close_frame_module", module, closeModule);
  if (!lookUp(module, "getScreenInfo", &getScreenInfo_)) {
    GLASSDECK_SAY("Failed to get getScreenInfo() pointer from libScreenkeep.so\n");
  }
}

void ModuleBackend::loadWrenLibrary() {
  if (wrenTried_) return;
  wrenTried_ = true;
  GModule* module = openDeviceLibrary("/usr/lib/libwrenproxy.so");
  if (!module) return;
  // No key: the proxy stays loaded for the life of the process.
  if (!lookUp(module, "getAllVisibleWinInfo", &getAllVisibleWinInfo_) ||
      !lookUp(module, "getAllWidgets", &getAllWidgets_)) {
    getAllVisibleWinInfo_ = nullptr;
    getAllWidgets_ = nullptr;
  }
}

void ModuleBackend::loadXLibraries() {
  if (xTried_) return;
  xTried_ = true;
  GModule* x11 = openDeviceLibrary("/usr/lib/libX11.so");
  if (x11) {
    g_object_set_data_full(owner_, "key_close_x11_module", x11, closeModule);
    if (!lookUp(x11, "XOpenDisplay", &openDisplay_)) {
      GLASSDECK_SAY("Failed to get XOpenDisplay() pointer from libX11.so\n");
    }
    if (!lookUp(x11, "XCloseDisplay", &closeDisplay_)) {
      GLASSDECK_SAY("Failed to get XCloseDisplay() pointer from libX11.so\n");
    }
    if (!lookUp(x11, "XSync", &sync_)) {
      GLASSDECK_SAY("Failed to get XSync() pointer from libX11.so\n");
    }
  }
  GModule* xtst = openDeviceLibrary("/usr/lib/libXtst.so");
  if (xtst) {
    g_object_set_data_full(owner_, "key_close_xtst_module", xtst, closeModule);
    if (!lookUp(xtst, "XTestFakeMotionEvent", &fakeMotion_)) {
      GLASSDECK_SAY("Failed to get XTestFakeMotionEvent() pointer from libXtst.so\n");
    }
    if (!lookUp(xtst, "XTestFakeButtonEvent", &fakeButton_)) {
      GLASSDECK_SAY("Failed to get XTestFakeButtonEvent() pointer from libXtst.so\n");
    }
  }
}

bool ModuleBackend::frameSourceReady() {
  loadFrameLibrary();
  return getScreenInfo_ != nullptr;
}

unsigned char* ModuleBackend::captureFrame(int* width, int* height) {
  if (!frameSourceReady()) return nullptr;
  int third = 0;
  return getScreenInfo_(width, height, &third);
}

bool ModuleBackend::wrenReady() {
  loadWrenLibrary();
  return getAllVisibleWinInfo_ && getAllWidgets_;
}

char* ModuleBackend::visibleWindows() { return wrenReady() ? getAllVisibleWinInfo_() : nullptr; }

char* ModuleBackend::widgetsOf(const char* niceName) { return wrenReady() ? getAllWidgets_(niceName, 0) : nullptr; }

TapResult ModuleBackend::tap(int x, int y) {
  loadXLibraries();
  if (!openDisplay_ || !closeDisplay_ || !sync_ || !fakeMotion_ || !fakeButton_) return TapResult::Unavailable;
  Display* display = openDisplay_(nullptr);
  if (!display) return TapResult::Unavailable;
  // The size is read from the connection block through Xlib's macros, so
  // no further symbol is needed.
  if (x >= DisplayWidth(display, 0) || y >= DisplayHeight(display, 0)) {
    closeDisplay_(display);
    return TapResult::OutsideScreen;
  }
  GLASSDECK_SAY("Click at (%d, %d)\n", x, y);
  fakeMotion_(display, 0, x, y, 0);
  sync_(display, False);
  fakeButton_(display, 1, True, 0);
  fakeButton_(display, 1, False, 0);
  sync_(display, False);
  closeDisplay_(display);
  return TapResult::Done;
}

int ModuleBackend::runCommand(const char* command) {
  gchar* argv[] = {const_cast<gchar*>("/bin/sh"), const_cast<gchar*>("-c"), const_cast<gchar*>(command), nullptr};
  gint waitStatus = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr, &waitStatus,
                    &error)) {
    g_printerr("glassdeck: cannot run \"%s\": %s\n", command, error ? error->message : "unknown error");
    g_clear_error(&error);
    return -1;
  }
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
}

}  // namespace glassdeck
