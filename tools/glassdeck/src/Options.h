#pragma once

#include <string>

namespace glassdeck {

struct Options {
  int port = 6789;
  bool hasPassword = false;
  std::string password;
  // "-a ''" was given: no password, so no authentication and loopback only.
  bool emptyPassword = false;
};

// Parses the command line with GLib's option parser ("--port"/"-p",
// "--password"/"-a", "--help"), removing what it read from argc/argv.
// Returns false with GLib's message in *error on a parse failure, and with
// a message of its own when a word is left over after the options; "--help"
// prints and exits the process, as GLib does. An empty password counts as
// none (hasPassword stays false, emptyPassword is set). Thread-safe.
bool parseOptions(int* argc, char*** argv, Options* options, std::string* error);

}  // namespace glassdeck
