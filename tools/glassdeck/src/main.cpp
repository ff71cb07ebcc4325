// glassdeck: watch and operate the device's screen from a browser.
#include "Console.h"
#include "ControlServer.h"
#include "ModuleBackend.h"
#include "Options.h"

#include <csignal>
#include <memory>
#include <string>

int main(int argc, char** argv) {
  glassdeck::Options options;
  std::string error;
  if (!glassdeck::parseOptions(&argc, &argv, &options, &error)) {
    g_printerr("Command Line Option Parsing Failed: %s (Try --help)\n\n", error.c_str());
    return 1;
  }
  // A browser that goes away mid-reply must not end the server.
  signal(SIGPIPE, SIG_IGN);

  glassdeck::ControlServer server(options, [](GObject* owner) {
    return std::unique_ptr<glassdeck::ScreenBackend>(new glassdeck::ModuleBackend(owner));
  });
  if (!server.listen(&error)) {
    g_printerr("Cannot listen on port %d: %s\n", options.port, error.c_str());
    return 1;
  }
  if (options.hasPassword) {
    // The password itself stays off the console and out of any log it is
    // copied to; whoever started the server knows it.
    GLASSDECK_SAY("Listen on port %d for http request with password '%s' (username is ignored) ...\n", server.port(),
                  "********");
  } else {
    GLASSDECK_SAY("Listen on port %d for http request ...\n", server.port());
    if (options.emptyPassword) GLASSDECK_SAY("Empty password: no authentication\n");
    GLASSDECK_SAY("No password: listening on 127.0.0.1 only\n");
  }

  // Serves until the process is killed.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
