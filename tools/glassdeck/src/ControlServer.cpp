#include "ControlServer.h"

#include "ControlPage.h"
#include "InputChecks.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>

#include "soupwatch/SoupBodyLimit.h"

namespace glassdeck {

namespace {

void setReply(SoupMessage* message, unsigned status, const std::string& contentType, const std::string& body) {
  if (contentType.empty()) {
    soup_message_set_status(message, status);
    return;
  }
  soup_message_set_status(message, status);
  soup_message_set_response(message, contentType.c_str(), SOUP_MEMORY_COPY, body.data(), body.size());
}

void logLine(soupwatch::Severity, const std::string& text, int) { g_printerr("glassdeck: %s\n", text.c_str()); }

// A failed authentication whose answer waits.
struct Held {
  SoupServer* server;
  SoupMessage* message;  // one reference
  GSource* source;       // attached; the context holds it
  gulong finishedHandler;
};

gboolean releaseHeld(gpointer data) {
  auto* held = static_cast<Held*>(data);
  soup_server_unpause_message(held->server, held->message);
  return G_SOURCE_REMOVE;
}

void freeHeld(gpointer data) {
  auto* held = static_cast<Held*>(data);
  g_signal_handler_disconnect(held->message, held->finishedHandler);
  g_object_unref(held->message);
  delete held;
}

// The client left (or the server closed) before the answer was due.
void onHeldFinished(SoupMessage*, gpointer data) { g_source_destroy(static_cast<Held*>(data)->source); }

}  // namespace

ControlServer::ControlServer(const Options& options, const BackendFactory& makeBackend) : options_(options) {
  server_ = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(server_, "/screen", onScreen, this, nullptr);
  soup_server_add_handler(server_, nullptr, onOther, this, nullptr);
  if (options_.hasPassword) {
    domain_ = soup_auth_domain_basic_new(SOUP_AUTH_DOMAIN_REALM, "Vela", SOUP_AUTH_DOMAIN_BASIC_AUTH_CALLBACK,
                                         checkPassword, SOUP_AUTH_DOMAIN_BASIC_AUTH_DATA, this,
                                         SOUP_AUTH_DOMAIN_ADD_PATH, "/", nullptr);
    soup_server_add_auth_domain(server_, domain_);
    g_signal_connect(server_, "request-read", G_CALLBACK(onRequestRead), this);
  }
  // Nothing here takes a body: one is refused before it is read, so that no
  // client (authenticated or not) can make it held in memory.
  soupwatch::limitRequestBodies(server_, 0, logLine);
  backend_ = makeBackend(G_OBJECT(server_));
}

ControlServer::~ControlServer() {
  if (guesserCount_) g_source_destroy(guesserCount_);
  watch_.reset();
  soup_server_disconnect(server_);
  // The backend goes first: what it loaded is attached to the server object
  // and closes with it.
  backend_.reset();
  if (domain_) g_object_unref(domain_);
  g_object_unref(server_);
}

bool ControlServer::listen(std::string* error) {
  if (options_.port < 0 || options_.port > 65535) {
    *error = "port " + std::to_string(options_.port) + " is out of range";
    return false;
  }
  GError* failure = nullptr;
  const guint port = static_cast<guint>(options_.port);
  const gboolean listening =
      options_.hasPassword ? soup_server_listen_all(server_, port, static_cast<SoupServerListenOptions>(0), &failure)
                           : soup_server_listen_local(server_, port, SOUP_SERVER_LISTEN_IPV4_ONLY, &failure);
  if (!listening) {
    *error = failure ? failure->message : "unknown error";
    g_clear_error(&failure);
    return false;
  }
  // libsoup alone would stop accepting for good after one burst of
  // connections used up the descriptors.
  GSList* uris = soup_server_get_uris(server_);
  port_ = uris ? static_cast<int>(soup_uri_get_port(static_cast<SoupURI*>(uris->data))) : 0;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(soup_uri_free));
  GMainContext* context = g_main_context_ref_thread_default();
  watch_ = std::make_unique<soupwatch::SoupServerWatch>(server_, context, soupwatch::Limits(), port_, logLine);
  g_main_context_unref(context);
  return true;
}

int ControlServer::port() const { return port_; }

gboolean ControlServer::checkPassword(SoupAuthDomain*, SoupMessage*, const char*, const char* password,
                                      gpointer self) {
  return passwordMatches(password, static_cast<ControlServer*>(self)->options_.password.c_str());
}

void ControlServer::onRequestRead(SoupServer* server, SoupMessage* message, SoupClientContext* client,
                                  gpointer data) {
  // Only a password that was tried and found wrong; a browser's first
  // request without one is answered at once.
  if (message->status_code != SOUP_STATUS_UNAUTHORIZED ||
      !soup_message_headers_get_one(message->request_headers, "Authorization")) {
    return;
  }
  auto* self = static_cast<ControlServer*>(data);
  try {
    const char* host = soup_client_context_get_host(client);
    const std::string address = host ? host : "";
    bool first = false;
    const auto delay = self->failures_.failed(address, FailureDelay::Clock::now(), &first);
    if (first) self->reportGuesser(address);
    auto* held = new Held{server, SOUP_MESSAGE(g_object_ref(message)), nullptr, 0};
    held->finishedHandler = g_signal_connect(message, "finished", G_CALLBACK(onHeldFinished), held);
    soup_server_pause_message(server, message);
    // Its peer learns nothing before the wait is over: it makes way first.
    if (self->watch_) self->watch_->answerHeldBack(client);
    held->source = g_timeout_source_new(static_cast<guint>(delay.count()));
    g_source_set_callback(held->source, releaseHeld, held, freeHeld);
    GMainContext* context = g_main_context_ref_thread_default();
    g_source_attach(held->source, context);
    g_main_context_unref(context);
    g_source_unref(held->source);
  } catch (const std::exception& e) {
    // Out of memory: answered at once.
    g_printerr("glassdeck: %s\n", e.what());
  }
}

void ControlServer::reportGuesser(const std::string& address) {
  const LinePace::Clock::time_point now = LinePace::Clock::now();
  if (guesserLines_.allow(now)) {
    g_printerr("glassdeck: wrong password from %s; its next failures are answered slowly\n", address.c_str());
    return;
  }
  if (guesserCount_) return;
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(guesserLines_.countDueAt() - now);
  guesserCount_ = g_timeout_source_new(static_cast<guint>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0)));
  g_source_set_callback(guesserCount_, onGuesserCountDue, this, nullptr);
  GMainContext* context = g_main_context_ref_thread_default();
  g_source_attach(guesserCount_, context);
  g_main_context_unref(context);
  g_source_unref(guesserCount_);
}

gboolean ControlServer::onGuesserCountDue(gpointer data) {
  auto* self = static_cast<ControlServer*>(data);
  self->guesserCount_ = nullptr;
  const unsigned count = self->guesserLines_.takeCount(LinePace::Clock::now());
  if (count > 0) {
    g_printerr("glassdeck: wrong passwords from %u more addresses; their next failures are answered slowly too\n",
               count);
  }
  return G_SOURCE_REMOVE;
}

// The domain already refused unauthenticated requests before any handler
// runs; this second look guards the paths that read the screen or send
// input against a change of how the domain is set up.
bool ControlServer::accepted(SoupMessage* message) {
  if (!domain_) return true;
  char* user = soup_auth_domain_accepts(domain_, message);
  const bool ok = user != nullptr;
  g_free(user);
  return ok;
}

void ControlServer::onScreen(SoupServer*, SoupMessage* message, const char* path, GHashTable*, SoupClientContext*,
                             gpointer self) {
  static_cast<ControlServer*>(self)->answerScreen(message, path);
}

void ControlServer::onOther(SoupServer*, SoupMessage* message, const char*, GHashTable*, SoupClientContext*,
                            gpointer) {
  setReply(message, 200, "text/html", refreshPage());
}

void ControlServer::answerScreen(SoupMessage* message, const char* path) {
  // libsoup also routes "/screen/..." here; only "/screen" itself is the
  // screen.
  if (std::strcmp(path, "/screen") != 0) {
    setReply(message, 200, "text/html", refreshPage());
    return;
  }
  try {
    const ScreenReply reply =
        handleScreenQuery(state_, *backend_, soup_message_get_uri(message)->query, accepted(message));
    setReply(message, reply.status, reply.contentType, reply.body);
    if (reply.status == SOUP_STATUS_UNAUTHORIZED && domain_) soup_auth_domain_challenge(domain_, message);
  } catch (const std::exception& e) {
    g_printerr("glassdeck: request failed: %s\n", e.what());
    setReply(message, 500, "text/plain", "internal error");
  }
}

}  // namespace glassdeck
