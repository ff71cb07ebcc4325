// Per frame over HTTP: sequential keep-alive "/screen?frame=1" requests to
// the real glassdeck, which captures the 1072 x 1448 screen and encodes it
// each time, beside (R) a plain libsoup server on 127.0.0.1 answering with a
// PNG of the same screen encoded beforehand and (E) the same capture and
// encoding in this process, all in the same run. Also the latency of a
// "same" answer. Goal: frame / (R + E) <= 1.3.
#include "screenkeep/screenkeep.h"
#include "toolcommon/GreyPng.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <libsoup/soup.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRounds = 15;
constexpr int kPerRound = 4;

using Clock = std::chrono::steady_clock;

// White page, margins, lines of dark word-shaped strokes with grey edges:
// what a reading screen looks like, drawn on the root window.
bool drawReadingScreen(Display* display) {
  const int screen = DefaultScreen(display);
  const int width = DisplayWidth(display, screen);
  const int height = DisplayHeight(display, screen);
  XImage* image = XGetImage(display, RootWindow(display, screen), 0, 0, width, height, AllPlanes, ZPixmap);
  if (!image) return false;
  std::mt19937 random(7);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) XPutPixel(image, x, y, 0xffffff);
  }
  for (int line = 0; line * 38 + 120 < height - 80; ++line) {
    const int top = line * 38 + 120;
    int x = 80;
    while (x < width - 120) {
      const int word = 20 + static_cast<int>(random() % 90);
      for (int c = x; c < x + word && c < width - 80; ++c) {
        if (random() % 4 == 0) continue;
        const int ascent = 6 + static_cast<int>(random() % 16);
        for (int y = top + 22 - ascent; y < top + 22; ++y) {
          XPutPixel(image, c, y, random() % 3 == 0 ? 0x808080 : 0x1e1e1e);
        }
      }
      x += word + 12;
    }
  }
  GC gc = XCreateGC(display, RootWindow(display, screen), 0, nullptr);
  XPutImage(display, RootWindow(display, screen), gc, image, 0, 0, 0, 0, width, height);
  XSync(display, False);
  XFreeGC(display, gc);
  XDestroyImage(image);
  return true;
}

// The plain server of R runs on a thread and main context of its own.
struct PlainServer {
  std::string png;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  SoupServer* server = nullptr;
  int port = 0;
  std::thread thread;

  static void answer(SoupServer*, SoupMessage* message, const char*, GHashTable*, SoupClientContext*, gpointer self) {
    const std::string& png = static_cast<PlainServer*>(self)->png;
    soup_message_set_status(message, 200);
    soup_message_set_response(message, "image/png", SOUP_MEMORY_STATIC, png.data(), png.size());
  }

  bool start() {
    context = g_main_context_new();
    loop = g_main_loop_new(context, FALSE);
    bool ready = false, ok = false;
    GMutex mutex;
    GCond cond;
    g_mutex_init(&mutex);
    g_cond_init(&cond);
    thread = std::thread([&] {
      g_main_context_push_thread_default(context);
      server = soup_server_new(nullptr, nullptr);
      soup_server_add_handler(server, nullptr, answer, this, nullptr);
      ok = soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
      if (ok) {
        GSList* uris = soup_server_get_uris(server);
        port = static_cast<int>(soup_uri_get_port(static_cast<SoupURI*>(uris->data)));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(soup_uri_free));
      }
      g_mutex_lock(&mutex);
      ready = true;
      g_cond_signal(&cond);
      g_mutex_unlock(&mutex);
      if (ok) g_main_loop_run(loop);
      g_object_unref(server);
      g_main_context_pop_thread_default(context);
    });
    g_mutex_lock(&mutex);
    while (!ready) g_cond_wait(&cond, &mutex);
    g_mutex_unlock(&mutex);
    g_mutex_clear(&mutex);
    g_cond_clear(&cond);
    return ok;
  }

  void stop() {
    g_main_context_invoke(context, [](gpointer l) {
      g_main_loop_quit(static_cast<GMainLoop*>(l));
      return G_SOURCE_REMOVE;
    }, loop);
    thread.join();
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
};

// glassdeck as a child on a port the system picks; -1 when it did not come up.
pid_t startGlassdeck(const std::string& output, int* port) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    execl(GLASSDECK_PROGRAM, GLASSDECK_PROGRAM, "-p", "0", static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < end) {
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    const size_t at = text.str().find("Listen on port ");
    if (at != std::string::npos) {
      *port = std::atoi(text.str().c_str() + at + std::strlen("Listen on port "));
      return pid;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// One GET on the keep-alive session; the body's size, or 0 on a failure.
size_t fetch(SoupSession* session, const std::string& url, std::string* body = nullptr) {
  SoupMessage* message = soup_message_new("GET", url.c_str());
  const unsigned status = soup_session_send_message(session, message);
  const size_t size = status == 200 ? static_cast<size_t>(message->response_body->length) : 0;
  if (body) body->assign(message->response_body->data, message->response_body->length);
  g_object_unref(message);
  return size;
}

bool captureAndEncode(std::string* png) {
  int width = 0, height = 0, third = 0;
  unsigned char* frame = getScreenInfo(&width, &height, &third);
  if (!frame) return false;
  unsigned char* bytes = nullptr;
  size_t length = 0;
  const int ok = encodeGreyPng(frame, width, height, width, &bytes, &length, 1);
  free(frame);
  if (ok && png) png->assign(reinterpret_cast<char*>(bytes), length);
  free(bytes);
  return ok == 1;
}

struct Method {
  const char* name;
  std::function<bool()> run;
  std::vector<double> millis;
  double median() {
    std::sort(millis.begin(), millis.end());
    return millis[millis.size() / 2];
  }
};

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  // Held to the end: the X server resets its screen when its last client
  // leaves.
  Display* display = XOpenDisplay(nullptr);
  if (!display || !drawReadingScreen(display)) {
    std::fprintf(stderr, "bench_glassdeck: needs the virtual display (scripts/services.sh)\n");
    return 1;
  }
  PlainServer plain;
  if (!captureAndEncode(&plain.png) || !plain.start()) {
    std::fprintf(stderr, "bench_glassdeck: cannot capture the screen or start the plain server\n");
    return 1;
  }
  char pattern[] = "/tmp/bench-glassdeck.XXXXXX";
  const std::string dir = mkdtemp(pattern);
  int port = 0;
  const pid_t glassdeck = startGlassdeck(dir + "/glassdeck.out", &port);
  if (glassdeck < 0) {
    std::fprintf(stderr, "bench_glassdeck: glassdeck did not start\n");
    plain.stop();
    return 1;
  }

  SoupSession* session = soup_session_new();
  const std::string frameUrl = "http://127.0.0.1:" + std::to_string(port) + "/screen?frame=1";
  const std::string sameUrl = "http://127.0.0.1:" + std::to_string(port) + "/screen?frame=1&base64=1";
  const std::string plainUrl = "http://127.0.0.1:" + std::to_string(plain.port) + "/frame.png";
  size_t glassdeckBytes = 0;
  std::string first;
  fetch(session, sameUrl, &first);

  Method methods[] = {
      {"glassdeck frame=1", [&] { return (glassdeckBytes = fetch(session, frameUrl)) > 0; }, {}},
      {"plain server (R)", [&] { return fetch(session, plainUrl) == plain.png.size(); }, {}},
      {"capture+encode (E)", [] { return captureAndEncode(nullptr); }, {}},
      {"glassdeck \"same\"", [&] {
         std::string body;
         fetch(session, sameUrl, &body);
         return body == "same";
       }, {}},
  };
  // Rounds interleave the methods so that a busy machine slows all alike.
  // Each "same" round follows a frame=1 round, which drops the kept copy,
  // so its first request is a full frame: one more warms it up.
  bool ok = true;
  for (int round = 0; round < kRounds && ok; ++round) {
    for (Method& m : methods) {
      if (&m == &methods[3]) fetch(session, sameUrl);
      const auto start = Clock::now();
      for (int i = 0; i < kPerRound && ok; ++i) ok = m.run();
      if (!ok) std::fprintf(stderr, "bench_glassdeck: %s failed\n", m.name);
      m.millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kPerRound);
    }
  }
  g_object_unref(session);
  kill(glassdeck, SIGTERM);
  waitpid(glassdeck, nullptr, 0);
  plain.stop();
  XCloseDisplay(display);
  std::system(("rm -rf '" + dir + "'").c_str());
  if (!ok) return 1;

  std::printf("1072 x 1448 reading screen, %zu bytes of PNG, per request (median of %d rounds of %d)\n",
              glassdeckBytes, kRounds, kPerRound);
  for (Method& m : methods) std::printf("%-22s %8.2f ms\n", m.name, m.median());
  const double ratio = methods[0].median() / (methods[1].median() + methods[2].median());
  std::printf("ratio frame / (R + E): %.2f (goal <= 1.30)\n", ratio);
  return 0;
}
