#pragma once

#include <string>

namespace glassdeck {

// The control page served for "/screen": the screen image, the overlay of
// windows and widgets, the two buttons. Fixed text; thread-safe.
const std::string& controlPage();

// What every other path gets: a page that moves to "/screen" after five
// seconds. Fixed text; thread-safe.
const std::string& refreshPage();

}  // namespace glassdeck
