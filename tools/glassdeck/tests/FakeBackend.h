#pragma once

#include "ScreenBackend.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace glassdeck {

// A backend that serves whatever frame and texts a test sets and records the
// taps and commands it is asked for.
struct FakeBackend : ScreenBackend {
  bool frameLibrary = true;
  bool nullFrame = false;
  std::vector<unsigned char> frame;  // copied into each capture
  int width = 0;
  int height = 0;
  int captures = 0;

  bool wrenLibrary = true;
  const char* windows = nullptr;
  std::map<std::string, const char*> widgets;
  std::vector<std::string> widgetCalls;

  int screenWidth = 100;
  int screenHeight = 50;
  bool tapsAvailable = true;
  std::vector<std::pair<int, int>> taps;

  int commandStatus = 0;
  std::vector<std::string> commands;

  void setFrame(std::vector<unsigned char> pixels, int w, int h) {
    frame = std::move(pixels);
    width = w;
    height = h;
  }

  bool frameSourceReady() override { return frameLibrary; }
  unsigned char* captureFrame(int* w, int* h) override {
    ++captures;
    if (nullFrame) return nullptr;
    auto* copy = static_cast<unsigned char*>(std::malloc(frame.empty() ? 1 : frame.size()));
    if (!frame.empty()) std::memcpy(copy, frame.data(), frame.size());
    *w = width;
    *h = height;
    return copy;
  }
  bool wrenReady() override { return wrenLibrary; }
  char* visibleWindows() override { return windows ? strdup(windows) : nullptr; }
  char* widgetsOf(const char* niceName) override {
    widgetCalls.push_back(niceName);
    auto found = widgets.find(niceName);
    return found != widgets.end() && found->second ? strdup(found->second) : nullptr;
  }
  TapResult tap(int x, int y) override {
    if (!tapsAvailable) return TapResult::Unavailable;
    if (x >= screenWidth || y >= screenHeight) return TapResult::OutsideScreen;
    taps.emplace_back(x, y);
    return TapResult::Done;
  }
  int runCommand(const char* command) override {
    commands.push_back(command);
    return commandStatus;
  }
};

}  // namespace glassdeck
