#pragma once

#include "FailureDelay.h"
#include "LinePace.h"
#include "Options.h"
#include "ScreenBackend.h"
#include "ScreenHandler.h"

#include <libsoup/soup.h>

#include "soupwatch/SoupServerWatch.h"

#include <functional>
#include <memory>
#include <string>

namespace glassdeck {

// The HTTP side: "/screen" through handleScreenQuery, every other path the
// refresh page, and with a password a basic-authentication domain of realm
// "Vela" over every path (the user name is ignored). With a password it
// listens on every interface, since a browser on another machine is what it
// is for; without one on 127.0.0.1 only. A wrong password is answered after
// a delay that grows with the failures of the client's address (see
// FailureDelay); the right one never waits, and a connection waiting for a
// wrong one's answer makes way first for a new one when the connections are
// all taken, so that guessers who keep theirs cannot hold the owner out. A
// new guessing address gets a console line, at most one a second, the
// others counted in the next. It takes no request body, keeps
// accepting after the process ran out of descriptors and bounds and closes
// connections, with the messaging server's limits. Handlers run on the thread-default main context
// of the thread that called listen(); not thread-safe.
class ControlServer {
 public:
  // Makes the backend once the server object exists; the backend may attach
  // what it loads to that object, which the destructor releases.
  using BackendFactory = std::function<std::unique_ptr<ScreenBackend>(GObject* owner)>;

  ControlServer(const Options& options, const BackendFactory& makeBackend);
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Starts listening on the options' port (0: one the system picks).
  // Returns false with a message in *error when it cannot.
  bool listen(std::string* error);

  // The port listened on, or 0 before listen() succeeded.
  int port() const;

 private:
  static void onScreen(SoupServer*, SoupMessage* message, const char* path, GHashTable*, SoupClientContext*,
                       gpointer self);
  static void onOther(SoupServer*, SoupMessage* message, const char*, GHashTable*, SoupClientContext*,
                      gpointer self);
  static gboolean checkPassword(SoupAuthDomain*, SoupMessage*, const char* user, const char* password,
                                gpointer self);
  static void onRequestRead(SoupServer* server, SoupMessage* message, SoupClientContext* client, gpointer self);
  void answerScreen(SoupMessage* message, const char* path);
  // A console line for a new address that guessed wrong, or a count of them.
  void reportGuesser(const std::string& address);
  static gboolean onGuesserCountDue(gpointer self);
  bool accepted(SoupMessage* message);

  Options options_;
  SoupServer* server_ = nullptr;
  SoupAuthDomain* domain_ = nullptr;
  std::unique_ptr<ScreenBackend> backend_;
  ScreenState state_;
  FailureDelay failures_;
  LinePace guesserLines_{std::chrono::seconds(1)};
  // Prints the count of new guessing addresses once due (the context holds it).
  GSource* guesserCount_ = nullptr;
  // Found once listening: the watch takes the listening sockets over.
  int port_ = 0;
  std::unique_ptr<soupwatch::SoupServerWatch> watch_;
};

}  // namespace glassdeck
