#include "lumetrace/ReportServer.h"

#include <libsoup/soup.h>

#include <exception>
#include <string>

#include "lumetrace/ReportPage.h"
#include "soupwatch/SoupBodyLimit.h"
#include "soupwatch/SoupServerWatch.h"

namespace {

struct ReportServer {
  ObserverState* state;
  SoupServer* server;
  GMainContext* context;
  GMainLoop* loop;
  // Never deleted: the server thread serves until the process ends.
  soupwatch::SoupServerWatch* watch;
};

void handleClear(SoupServer*, SoupMessage* message, const char*, GHashTable*, SoupClientContext*, gpointer data) {
  clearObservedEvents(static_cast<ReportServer*>(data)->state);
  soup_message_set_status(message, SOUP_STATUS_OK);
}

void handleReport(SoupServer*, SoupMessage* message, const char*, GHashTable*, SoupClientContext*, gpointer data) {
  ObserverState* state = static_cast<ReportServer*>(data)->state;
  try {
    g_mutex_lock(&state->eventMutex);
    std::string page;
    try {
      page = buildReportPage(&state->events, ReportOptions{state->maxLength, state->disableScale});
    } catch (...) {
      g_mutex_unlock(&state->eventMutex);
      throw;
    }
    g_mutex_unlock(&state->eventMutex);
    soup_message_set_status(message, SOUP_STATUS_OK);
    soup_message_set_response(message, "text/html", SOUP_MEMORY_COPY, page.data(), page.size());
  } catch (const std::exception& e) {
    // Nothing may escape into libsoup.
    fprintf(stderr, "Report failed: %s\n", e.what());
    soup_message_set_status(message, SOUP_STATUS_INTERNAL_SERVER_ERROR);
  }
}

gpointer serverThreadMain(gpointer data) {
  auto* server = static_cast<ReportServer*>(data);
  g_main_context_push_thread_default(server->context);
  g_main_loop_run(server->loop);
  g_main_context_pop_thread_default(server->context);
  return nullptr;
}

}  // namespace

bool startReportServer(ObserverState* state, int port, std::string* error) {
  if (port < 1 || port > 65535) {
    *error = "the port is outside 1..65535";
    return false;
  }
  // One server per process, alive until it ends.
  static ReportServer report;
  report.state = state;
  report.context = g_main_context_new();
  report.loop = g_main_loop_new(report.context, FALSE);
  // The listening socket attaches to the context that is current while it
  // is made: the server thread's own, so the X loop never serves requests.
  g_main_context_push_thread_default(report.context);
  report.server = soup_server_new(nullptr, nullptr);
  GError* failure = nullptr;
  // Loopback only: the report shows whatever is on the screen.
  const gboolean listening =
      soup_server_listen_local(report.server, static_cast<guint>(port), SOUP_SERVER_LISTEN_IPV4_ONLY, &failure);
  g_main_context_pop_thread_default(report.context);
  if (!listening) *error = failure ? failure->message : "unknown error";
  if (failure) g_error_free(failure);
  if (!listening) {
    g_object_unref(report.server);
    g_main_loop_unref(report.loop);
    g_main_context_unref(report.context);
    report = ReportServer{};
    return false;
  }
  // libsoup alone would stop accepting for good after one burst of
  // connections used up the descriptors.
  const auto log = [](soupwatch::Severity, const std::string& text, int) {
    fprintf(stderr, "lumetrace: %s\n", text.c_str());
  };
  report.watch = new soupwatch::SoupServerWatch(report.server, report.context, soupwatch::Limits(), port, log);
  // The report takes no request body; one is refused before it is read.
  soupwatch::limitRequestBodies(report.server, 0, log);
  soup_server_add_handler(report.server, "/clear", handleClear, &report, nullptr);
  soup_server_add_handler(report.server, nullptr, handleReport, &report, nullptr);
  state->serverThread = g_thread_new("report-server", serverThreadMain, &report);
  return true;
}
