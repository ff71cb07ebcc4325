#pragma once

#include "FrameMemory.h"
#include "ScreenBackend.h"

#include <string>

namespace glassdeck {

// The shell commands of the two buttons: the only texts that reach a shell.
extern const char* const kPowerCommand;
extern const char* const kHomeCommand;

// The state "/screen" keeps between requests. Not thread-safe.
struct ScreenState {
  FrameMemory frame;
  std::string lastTree;  // the widget tree of the last wren reply
  bool hasTree = false;
};

struct ScreenReply {
  unsigned status = 200;
  std::string contentType;  // empty: no body
  std::string body;
};

// Answers one request for "/screen". `query` is the raw query text of the
// URL, null when the URL has none. `accepted` says whether the request
// passed authentication (true when none is configured): a refused request
// gets 401 before a frame is read or input is sent, whatever it asks.
// Never throws for any query; std::bad_alloc may pass through. Main thread
// only.
ScreenReply handleScreenQuery(ScreenState& state, ScreenBackend& backend, const char* query, bool accepted);

}  // namespace glassdeck
