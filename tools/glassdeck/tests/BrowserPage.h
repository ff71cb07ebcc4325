#pragma once

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

namespace glassdeck {

// Loads the control page at http://127.0.0.1:`port`/screen?`query` in
// headless Chromium (scripts/page-shot); the DOM as it stands after the
// page's scripts ran, or "" when the browser failed. The query's
// "refreshes" ends the page's polling, so the shot always ends. The picture
// and the DOM are two loads of the page, one after the other.
inline std::string browserDom(int port, const std::string& dir, const std::string& query) {
  const std::string shot = dir + "/page.png";
  const std::string dom = dir + "/page.html";
  const std::string command = std::string(PAGE_SHOT_SCRIPT) + " 'http://127.0.0.1:" + std::to_string(port) +
                              "/screen?" + query + "' '" + shot + "' --dom '" + dom + "' --wait 5000 >/dev/null";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  unsigned width = 0, height = 0;
  EXPECT_TRUE(pngSize(readFile(shot), &width, &height)) << "no picture of the page";
  return readFile(dom);
}

}  // namespace glassdeck
