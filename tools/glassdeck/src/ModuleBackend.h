#pragma once

#include "ScreenBackend.h"

#include <X11/Xlib.h>
#include <glib-object.h>

namespace glassdeck {

// The device backend: loads "/usr/lib/libScreenkeep.so",
// "/usr/lib/libwrenproxy.so", "/usr/lib/libX11.so" and "/usr/lib/libXtst.so"
// (under the device root) with GModule on first need, once each, even when
// opening failed. The modules that are ever closed are attached to `owner`
// under "key_close_frame_module", "key_close_x11_module" and
// "key_close_xtst_module" and close when it is finalised; the introspection
// library stays loaded. `owner` must outlive the backend. Not thread-safe:
// the server's main thread only.
class ModuleBackend : public ScreenBackend {
 public:
  explicit ModuleBackend(GObject* owner);

  bool frameSourceReady() override;
  unsigned char* captureFrame(int* width, int* height) override;
  bool wrenReady() override;
  char* visibleWindows() override;
  char* widgetsOf(const char* niceName) override;
  TapResult tap(int x, int y) override;
  int runCommand(const char* command) override;

 private:
  using GetScreenInfo = unsigned char* (*)(int*, int*, int*);
  using GetAllVisibleWinInfo = char* (*)();
  using GetAllWidgets = char* (*)(const char*, int);
  using OpenDisplay = Display* (*)(const char*);
  using CloseDisplay = int (*)(Display*);
  using Sync = int (*)(Display*, Bool);
  using FakeMotion = int (*)(Display*, int, int, int, unsigned long);
  using FakeButton = int (*)(Display*, unsigned int, Bool, unsigned long);

  void loadFrameLibrary();
  void loadWrenLibrary();
  void loadXLibraries();

  GObject* owner_;
  bool frameTried_ = false;
  bool wrenTried_ = false;
  bool xTried_ = false;
  GetScreenInfo getScreenInfo_ = nullptr;
  GetAllVisibleWinInfo getAllVisibleWinInfo_ = nullptr;
  GetAllWidgets getAllWidgets_ = nullptr;
  OpenDisplay openDisplay_ = nullptr;
  CloseDisplay closeDisplay_ = nullptr;
  Sync sync_ = nullptr;
  FakeMotion fakeMotion_ = nullptr;
  FakeButton fakeButton_ = nullptr;
};

}  // namespace glassdeck
