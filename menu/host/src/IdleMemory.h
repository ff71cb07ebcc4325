#pragma once

namespace aaMenuApp {
namespace idlememory {

// Gives back what the menu holds only for an open book, so that the memory
// watchdog weighs the menu as it is while it waits: the allocator's free
// pages go back to the system, and the resident pages of the ICU data
// library are dropped (they are read-only and come back from the file when
// the next book touches them). Never throws. Main thread.
void release();

}  // namespace idlememory
}  // namespace aaMenuApp
