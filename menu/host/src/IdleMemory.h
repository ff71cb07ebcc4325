#pragma once

#include <functional>

namespace aaMenuApp {

class Glyphora;

namespace idlememory {

// Gives back what the menu holds only for an open book, so that the memory
// watchdog weighs the menu as it is while it waits: the allocator's free
// pages go back to the system, and the resident pages of the ICU data
// library are dropped (they are read-only and come back from the file when
// the next book touches them). Never throws. Main thread.
void release();

// Has every entry into IDLE call collectScriptHeap and then release(),
// ahead of the handlers registered before, the memory watchdog among them.
// Main thread, before the main loop runs.
void releaseOnEnteringIdle(Glyphora& application, std::function<void()> collectScriptHeap);

// How many times release() has run in this process. Any thread.
unsigned releases();

}  // namespace idlememory
}  // namespace aaMenuApp
