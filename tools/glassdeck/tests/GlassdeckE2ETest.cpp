// The real glassdeck on the shared display and the private bus, with the
// screen, introspection and X libraries linked into the build's device root,
// talked to over HTTP as a browser does.
#include "BrowserPage.h"
#include "TestSupport.h"
#include "devicepath/DevicePath.h"

// Before Xlib, whose macros (None, Bool) would break gtest's templates.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cjson/cJSON.h>
#include <libsoup/soup.h>
#include <png.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace glassdeck {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(20);

bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

size_t occurrences(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

// Waits until `path`, written by the child `writer`, holds `needle`; returns
// the file's text then, or an empty text after the deadline or at once when
// the writer has ended without writing it.
std::string waitForText(const std::string& path, const std::string& needle, pid_t writer) {
  const auto end = Clock::now() + kDeadline;
  while (Clock::now() < end) {
    // Asked before the file is read: what it wrote before its end is there.
    // Left to be reaped by its owner.
    siginfo_t info{};
    const bool ended =
        writer <= 0 ||
        (waitid(P_PID, static_cast<id_t>(writer), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == writer);
    std::string text = readFile(path);
    if (text.find(needle) != std::string::npos) return text;
    if (ended) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "";
}

void link(const std::string& target, const std::string& name) {
  const std::string path = devicepath::path("/usr/lib/" + name);
  unlink(path.c_str());
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

// A child process with its standard output and error in a file.
struct Child {
  pid_t pid = -1;
  std::string output;

  // Standard output and error go to `outputFile`, or standard error to
  // `errorFile` when one is given.
  void start(const std::vector<std::string>& args, const std::string& outputFile, const std::string& errorFile = "") {
    output = outputFile;
    pid = fork();
    if (pid == 0) {
      const int fd = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(errorFile.empty() ? fd : open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      const std::string path = std::string(BIN_DIR) + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
      setenv("PATH", path.c_str(), 1);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }

  // Exit status after the process ended by itself; -1 after the deadline.
  int waitExit() {
    const auto end = Clock::now() + kDeadline;
    while (Clock::now() < end) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  // Asks the process to stop and returns its exit status, forcing it after
  // the deadline (status -1).
  int stop() {
    if (pid <= 0) return -1;
    kill(pid, SIGTERM);
    const int status = waitExit();
    if (status == -1 && pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
    return status;
  }

  ~Child() { stop(); }
};

struct Reply {
  unsigned status = 0;
  std::string contentType;
  std::string body;
  std::string challenge;
};

// A test client window that records the button events it receives.
class TapTarget {
 public:
  // A window over (0, 0)..(width, height) that takes button events.
  void open(int width, int height) {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "needs the shared virtual display (scripts/services.sh)";
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, width, height, 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XSelectInput(display_, window_, ButtonPressMask | ButtonReleaseMask);
    XMapRaised(display_, window_);
    XSync(display_, False);
  }
  ~TapTarget() {
    if (!display_) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }

  // The next button event, or an event of type 0 after the deadline.
  XEvent next() {
    XEvent event;
    std::memset(&event, 0, sizeof event);
    const auto end = Clock::now() + kDeadline;
    while (Clock::now() < end) {
      while (XPending(display_)) {
        XNextEvent(display_, &event);
        if (event.type == ButtonPress || event.type == ButtonRelease) return event;
      }
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, 50);
    }
    std::memset(&event, 0, sizeof event);
    return event;
  }

  // Expects a press and a release of button 1 at (x, y) as the next events.
  void expectTap(int x, int y) {
    for (int type : {ButtonPress, ButtonRelease}) {
      const XEvent event = next();
      ASSERT_EQ(event.type, type) << "no button event for the tap at " << x << "," << y;
      EXPECT_EQ(event.xbutton.button, 1u);
      EXPECT_EQ(event.xbutton.x_root, x);
      EXPECT_EQ(event.xbutton.y_root, y);
    }
  }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
};

// A top-level window `name` at (100, 200), 300 x 200, with the child
// "child-button" at (10, 20) in it, 50 x 40; mapped.
Window openWindowWithChild(Display* display, const std::string& name) {
  XSetWindowAttributes attributes;
  attributes.override_redirect = True;
  const Window top = XCreateWindow(display, DefaultRootWindow(display), 100, 200, 300, 200, 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
  XStoreName(display, top, name.c_str());
  const Window child = XCreateSimpleWindow(display, top, 10, 20, 50, 40, 0, 0, 0);
  XStoreName(display, child, "child-button");
  XMapSubwindows(display, top);
  XMapWindow(display, top);
  XSync(display, False);
  return top;
}

class GlassdeckE2ETest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_STRNE(devicepath::root(), "") << "the end-to-end tests need a build with DEVICE_ROOT";
    for (const char* folder : {"", "/usr", "/usr/lib", "/tmp"}) mkdir(devicepath::path(folder).c_str(), 0755);
    link(SCREENKEEP_LIBRARY, "libScreenkeep.so");
    link(WRENPROXY_LIBRARY, "libwrenproxy.so");
    link(X11_LIBRARY, "libX11.so");
    link(XTST_LIBRARY, "libXtst.so");
    std::string pattern = ::testing::TempDir() + "glassdeck-e2e.XXXXXX";
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    dir_ = pattern;
    session_ = soup_session_new();
  }

  void TearDown() override {
    // It serves until it is killed.
    if (server_.pid > 0) {
      EXPECT_EQ(server_.stop(), 128 + SIGTERM) << "glassdeck ended by itself:\n" << readFile(server_.output);
    }
    g_object_unref(session_);
    // Back for whoever uses the device root next.
    link(SCREENKEEP_LIBRARY, "libScreenkeep.so");
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // Starts glassdeck on a port the system picks and learns the port from
  // its console line.
  void startServer(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {GLASSDECK_PROGRAM, "-p", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    server_.start(args, dir_ + "/glassdeck.out");
    const std::string text = waitForText(server_.output, "for http request", server_.pid);
    const size_t at = text.find("Listen on port ");
    ASSERT_NE(at, std::string::npos) << "glassdeck did not start:\n" << readFile(server_.output);
    port_ = std::atoi(text.c_str() + at + std::strlen("Listen on port "));
    ASSERT_GT(port_, 0);
  }

  Reply get(const std::string& pathAndQuery, const char* user = nullptr, const char* password = nullptr) {
    const std::string url = "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
    SoupMessage* message = soup_message_new("GET", url.c_str());
    Reply reply;
    if (!message) return reply;
    if (user) {
      gchar* pair = g_strdup_printf("%s:%s", user, password);
      gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(pair), std::strlen(pair));
      const std::string header = std::string("Basic ") + encoded;
      soup_message_headers_replace(message->request_headers, "Authorization", header.c_str());
      g_free(encoded);
      g_free(pair);
    }
    reply.status = soup_session_send_message(session_, message);
    const char* type = soup_message_headers_get_content_type(message->response_headers, nullptr);
    reply.contentType = type ? type : "";
    reply.body.assign(message->response_body->data, message->response_body->length);
    const char* challenge = soup_message_headers_get_one(message->response_headers, "WWW-Authenticate");
    reply.challenge = challenge ? challenge : "";
    g_object_unref(message);
    return reply;
  }

  // The listening sockets on the server's port in /proc/net/tcp[6], as
  // "address:port" hex texts.
  std::vector<std::string> listeners() {
    std::vector<std::string> found;
    char port[8];
    std::snprintf(port, sizeof port, "%04X", port_);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
      std::ifstream in(table);
      std::string line;
      std::getline(in, line);
      while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && local.size() > 5 && local.compare(local.size() - 4, 4, port) == 0) {
          found.push_back(local);
        }
      }
    }
    return found;
  }

  std::string dir_;
  Child server_;
  int port_ = 0;
  SoupSession* session_ = nullptr;
};

TEST_F(GlassdeckE2ETest, PlainFrameIsGreyPngOfTheScreen) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr) << "needs the shared virtual display (scripts/services.sh)";
  const int width = DisplayWidth(display, 0);
  const int height = DisplayHeight(display, 0);
  GC gc = XCreateGC(display, DefaultRootWindow(display), 0, nullptr);
  XSetForeground(display, gc, (200u << 16) | (100u << 8) | 50u);
  XFillRectangle(display, DefaultRootWindow(display), gc, 600, 700, 40, 30);
  XSync(display, False);
  XFreeGC(display, gc);

  startServer();
  const Reply reply = get("/screen?frame=1");
  // Held until now: the server resets its screen when its last client leaves.
  XCloseDisplay(display);
  ASSERT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.contentType, "image/png");
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, reply.body.data(), reply.body.size())) << image.message;
  EXPECT_EQ(image.width, static_cast<unsigned>(width));
  EXPECT_EQ(image.height, static_cast<unsigned>(height));
  EXPECT_EQ(image.format, PNG_FORMAT_GRAY);
  std::vector<unsigned char> grey(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) << image.message;
  EXPECT_EQ(grey[static_cast<size_t>(715) * width + 620], (299 * 200 + 587 * 100 + 114 * 50) / 1000);
  EXPECT_NE(readFile(server_.output).find("Served one frame " + std::to_string(width) + " x " +
                                          std::to_string(height)),
            std::string::npos);
}

TEST_F(GlassdeckE2ETest, UnchangedScreenGetsSameUntilItChanges) {
  startServer();
  const std::string query = "/screen?frame=1&base64=1&q=";
  Reply first = get(query + "1");
  ASSERT_EQ(first.status, 200u);
  ASSERT_EQ(first.body.compare(0, 8, "{\"img\":\""), 0) << first.body.substr(0, 100);
  EXPECT_EQ(get(query + "2").body, "same");

  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  // The display outlives the test (and earlier runs of it): paint over what
  // is there with the grey farthest from it, so the frame surely changes.
  XImage* there = XGetImage(display, DefaultRootWindow(display), 900, 1300, 1, 1, AllPlanes, ZPixmap);
  ASSERT_NE(there, nullptr);
  const unsigned long pixel = XGetPixel(there, 0, 0);
  XDestroyImage(there);
  const unsigned long grey =
      (299 * ((pixel >> 16) & 0xff) + 587 * ((pixel >> 8) & 0xff) + 114 * (pixel & 0xff)) / 1000;
  GC gc = XCreateGC(display, DefaultRootWindow(display), 0, nullptr);
  XSetForeground(display, gc, grey < 128 ? 0xffffff : 0);
  XFillRectangle(display, DefaultRootWindow(display), gc, 900, 1300, 20, 20);
  XSync(display, False);
  XFreeGC(display, gc);
  const Reply changed = get(query + "3");
  XCloseDisplay(display);
  EXPECT_EQ(changed.body.compare(0, 8, "{\"img\":\""), 0) << changed.body.substr(0, 100);
}

TEST_F(GlassdeckE2ETest, WrenShowsNamedWindowAndChildAtScreenCoordinates) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const std::string name = "glassdeck-e2e-" + std::to_string(getpid());
  const Window top = openWindowWithChild(display, name);

  startServer();
  const Reply reply = get("/screen?frame=1&base64=1&wren=1&q=7");
  XDestroyWindow(display, top);
  XCloseDisplay(display);
  ASSERT_EQ(reply.status, 200u);
  cJSON* json = cJSON_Parse(reply.body.c_str());
  ASSERT_NE(json, nullptr);
  const cJSON* windows = cJSON_GetObjectItemCaseSensitive(json, "wren");
  ASSERT_TRUE(cJSON_IsArray(windows)) << reply.body.substr(0, 200);
  const cJSON* ours = nullptr;
  const cJSON* window = nullptr;
  cJSON_ArrayForEach(window, windows) {
    const cJSON* nice = cJSON_GetObjectItemCaseSensitive(window, "niceName");
    if (cJSON_IsString(nice) && name == nice->valuestring) ours = window;
  }
  ASSERT_NE(ours, nullptr) << reply.body.substr(reply.body.find("\"wren\""));
  char* printed = cJSON_PrintUnformatted(cJSON_GetObjectItemCaseSensitive(ours, "widgets"));
  const std::string widgets = printed ? printed : "";
  free(printed);
  cJSON_Delete(json);
  EXPECT_EQ(widgets,
            "[{\"name\":\"child-button\",\"is_visible\":true,\"position\":{\"left\":110,\"top\":220},"
            "\"size\":{\"width\":50,\"height\":40}}]");
}

TEST_F(GlassdeckE2ETest, TapPressesAndReleasesButtonOneThere) {
  TapTarget target;
  target.open(400, 400);
  startServer();
  EXPECT_EQ(get("/screen?x=10&y=20").status, 200u);
  target.expectTap(10, 20);
  EXPECT_NE(readFile(server_.output).find("Click at (10, 20)"), std::string::npos);
}

TEST_F(GlassdeckE2ETest, RefusedPointsSendNoTap) {
  TapTarget target;
  target.open(400, 400);
  startServer();
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const std::string width = std::to_string(DisplayWidth(display, 0));
  XCloseDisplay(display);

  EXPECT_EQ(get("/screen?x=-1&y=5").status, 200u);
  EXPECT_EQ(get("/screen?x=abc&y=5").status, 400u);
  EXPECT_EQ(get("/screen?x=" + width + "&y=5").status, 400u);
  EXPECT_EQ(get("/screen?x=5%3Bls&y=5").status, 400u);
  // The marker: its events come first only if none of the above sent any.
  EXPECT_EQ(get("/screen?x=30&y=40").status, 200u);
  target.expectTap(30, 40);
}

TEST_F(GlassdeckE2ETest, PowerButtonSendsTheBusEvent) {
  Child watcher;
  watcher.start({std::string(BIN_DIR) + "/vesk-cli", "watch", "com.tamsel.powerd.debug"}, dir_ + "/watch.out");
  ASSERT_NE(waitForText(watcher.output, "ready", watcher.pid), "") << readFile(watcher.output);
  startServer();
  EXPECT_EQ(get("/screen?button=power").status, 200u);
  EXPECT_NE(waitForText(watcher.output, "dbg_power_button_pressed", watcher.pid), "")
      << readFile(watcher.output);
  EXPECT_NE(readFile(server_.output).find("Send power Button Event"), std::string::npos);
}

TEST_F(GlassdeckE2ETest, OtherButtonsRunTheHomeGestureAndNeverTheirText) {
  const std::string log = devicepath::path("/tmp/gestureTest.log");
  unlink(log.c_str());
  const std::string marker = dir_ + "/made-by-shell";
  startServer();
  EXPECT_EQ(get("/screen?button=home").status, 200u);
  EXPECT_EQ(readFile(log), "home\n");
  gchar* escaped = g_uri_escape_string(("$(touch " + marker + ")").c_str(), nullptr, FALSE);
  EXPECT_EQ(get(std::string("/screen?button=") + escaped).status, 200u);
  g_free(escaped);
  EXPECT_EQ(readFile(log), "home\nhome\n");
  EXPECT_FALSE(fileExists(marker));
}

TEST_F(GlassdeckE2ETest, PasswordGuardsEveryPathAndIgnoresTheUser) {
  TapTarget target;
  target.open(400, 400);
  startServer({"-a", "s3cret"});
  EXPECT_EQ(readFile(server_.output).find("s3cret"), std::string::npos) << "the password was printed";

  for (const char* path : {"/screen", "/screen?frame=1", "/elsewhere"}) {
    const Reply reply = get(path);
    EXPECT_EQ(reply.status, 401u) << path;
    // libsoup writes the realm as a token: Basic realm=Vela.
    EXPECT_TRUE(reply.challenge.rfind("Basic ", 0) == 0 && reply.challenge.find("realm=") != std::string::npos &&
                reply.challenge.find("Vela") != std::string::npos)
        << reply.challenge;
  }
  for (const char* wrong : {"s3cre", "s3cret!", "", "S3cret", "s3cret\t"}) {
    EXPECT_EQ(get("/screen?x=10&y=10", "dev", wrong).status, 401u) << wrong;
  }
  EXPECT_EQ(get("/screen", "anyone", "s3cret").status, 200u);
  EXPECT_EQ(get("/screen?frame=1", "", "s3cret").contentType, "image/png");
  EXPECT_EQ(get("/screen?x=50&y=60", "someone-else", "s3cret").status, 200u);
  target.expectTap(50, 60);

  // With a password it is meant for other machines: every interface.
  bool everyInterface = false;
  for (const std::string& local : listeners()) everyInterface |= local.find_first_not_of('0') == local.find(':');
  EXPECT_TRUE(everyInterface);
}

TEST_F(GlassdeckE2ETest, WrongPasswordsAreAnsweredEverSlowerAndTheRightOneAtOnce) {
  startServer({"-a", "s3cret"});
  // On one kept-alive connection, as a guessing client would send them.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(get("/elsewhere", "dev", ("guess" + std::to_string(i)).c_str()).status, 401u) << i;
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  const auto right = std::chrono::steady_clock::now();
  EXPECT_EQ(get("/elsewhere", "dev", "s3cret").status, 200u);
  EXPECT_LT(std::chrono::steady_clock::now() - right, std::chrono::seconds(1));
  // A request without any password is a browser's first: not a failure.
  const auto plain = std::chrono::steady_clock::now();
  EXPECT_EQ(get("/elsewhere").status, 401u);
  EXPECT_LT(std::chrono::steady_clock::now() - plain, std::chrono::seconds(1));

  const std::string output = readFile(server_.output);
  EXPECT_EQ(occurrences(output, "wrong password from 127.0.0.1"), 1u) << output;
}

// A guessing peer with many addresses: each guess comes from an address of
// its own in 127.0.0.0/8, all at once. Their answers leave one by one at the
// pace shared by every address, while the right password is answered at once.
TEST_F(GlassdeckE2ETest, WrongPasswordsFromManyAddressesAreSlowedInAllAndTheRightOneAnsweredAtOnce) {
  startServer({"-a", "s3cret"});
  // Fewer than the connections the server holds at once.
  constexpr int kGuesses = 24;
  std::vector<pollfd> guesses;
  // The user's browser is there first: its opening request, without a
  // password, leaves it a connection to send the password on.
  ASSERT_EQ(get("/elsewhere").status, 401u);
  const auto start = Clock::now();
  for (int i = 0; i < kGuesses; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl((127u << 24) | (1u << 16) | (static_cast<unsigned>(i) + 1));
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0) << "127.1.0." << i + 1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port_));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const std::string pair = "dev:guess" + std::to_string(i);
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(pair.data()), pair.size());
    const std::string request = "GET /elsewhere HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " +
                                std::string(encoded) + "\r\nConnection: close\r\n\r\n";
    g_free(encoded);
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    guesses.push_back(pollfd{fd, POLLIN, 0});
  }

  const auto right = Clock::now();
  EXPECT_EQ(get("/elsewhere", "dev", "s3cret").status, 200u);
  EXPECT_LT(Clock::now() - right, std::chrono::seconds(1));
  // Answered ahead of the guesses still held, not only quickly.
  int answeredBefore = 0;
  for (const pollfd& guess : guesses) {
    pollfd probe{guess.fd, POLLIN, 0};
    answeredBefore += poll(&probe, 1, 0) == 1 ? 1 : 0;
  }
  EXPECT_LT(answeredBefore, kGuesses) << "every guess was answered before the right password";

  // Every guess gets its 401; the answers leave one by one.
  std::vector<std::string> replies(kGuesses);
  std::vector<bool> done(kGuesses, false);
  int left = kGuesses;
  auto last = start;
  const auto end = Clock::now() + kDeadline;
  while (left > 0 && Clock::now() < end) {
    for (int i = 0; i < kGuesses; ++i) guesses[i].events = done[i] ? 0 : POLLIN;
    if (poll(guesses.data(), guesses.size(), 100) <= 0) continue;
    for (int i = 0; i < kGuesses; ++i) {
      if (done[i] || !(guesses[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[512];
      const ssize_t got = recv(guesses[i].fd, buffer, sizeof buffer, 0);
      if (got > 0) replies[i].append(buffer, static_cast<size_t>(got));
      if (got <= 0 || replies[i].find("\r\n") != std::string::npos) {
        done[i] = true;
        --left;
        last = Clock::now();
      }
    }
  }
  for (const pollfd& guess : guesses) close(guess.fd);
  ASSERT_EQ(left, 0) << "guesses unanswered after " << kDeadline.count() << " s";
  for (int i = 0; i < kGuesses; ++i) {
    EXPECT_EQ(replies[i].rfind("HTTP/1.1 401", 0), 0u) << i << ": " << replies[i];
  }
  // A few answers a second in all: 24 guesses take nearly 5 s, where each
  // address alone would have had its answer after 200 ms.
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(last - start);
  EXPECT_GE(took.count(), 4500) << "all " << kGuesses << " answers came within " << took.count() << " ms";
  // The console names the first new address and counts the others that
  // came within the second in one line.
  const std::string output = readFile(server_.output);
  EXPECT_EQ(occurrences(output, "wrong password from "), 1u) << output;
  EXPECT_NE(output.find("wrong passwords from " + std::to_string(kGuesses - 1) + " more addresses"),
            std::string::npos)
      << output;
}

// Guessers from one address that keep their connections, more than the
// server holds at once, each waiting for the answer to its wrong password:
// the owner's browser still gets in, and its right password is answered
// while the guesses are still held.
TEST_F(GlassdeckE2ETest, GuessersWaitingOnEveryConnectionDoNotKeepTheOwnerOut) {
  startServer({"-a", "s3cret"});
  constexpr int kGuessers = 40;
  std::vector<int> guessers;
  for (int i = 0; i < kGuessers; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    guessers.push_back(fd);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port_));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0) << "guesser " << i;
    const std::string pair = "dev:guess" + std::to_string(i);
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(pair.data()), pair.size());
    const std::string request =
        "GET /elsewhere HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " + std::string(encoded) + "\r\n\r\n";
    g_free(encoded);
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  }
  // The browser opens without a password, on a connection made after every
  // guesser's, and then sends the right one.
  EXPECT_EQ(get("/elsewhere").status, 401u) << "the owner's connection was refused";
  EXPECT_EQ(get("/elsewhere", "dev", "s3cret").status, 200u);
  // Answered ahead of guesses whose answers are still held back: their
  // connections open and nothing on them yet.
  int stillHeld = 0;
  for (const int fd : guessers) {
    pollfd probe{fd, POLLIN, 0};
    stillHeld += poll(&probe, 1, 0) == 0 ? 1 : 0;
  }
  EXPECT_GT(stillHeld, 0) << "every guess was answered or closed before the right password";
  for (const int fd : guessers) close(fd);
}

TEST_F(GlassdeckE2ETest, WithoutPasswordListensOnLoopbackOnly) {
  struct Case {
    std::vector<std::string> args;
    bool saysEmpty;
  };
  // An empty password is no password: no authentication, loopback only.
  for (const Case& c : {Case{{}, false}, Case{{"-a", ""}, true}}) {
    SCOPED_TRACE(c.saysEmpty ? "-a ''" : "no -a");
    startServer(c.args);
    const std::string output =
        waitForText(server_.output, "No password: listening on 127.0.0.1 only", server_.pid);
    EXPECT_NE(output, "") << readFile(server_.output);
    EXPECT_EQ(output.find("Empty password: no authentication") != std::string::npos, c.saysEmpty) << output;
    const std::vector<std::string> found = listeners();
    char loopback[16];
    std::snprintf(loopback, sizeof loopback, "0100007F:%04X", port_);
    EXPECT_EQ(found, std::vector<std::string>{loopback});
    EXPECT_EQ(get("/screen?frame=1").contentType, "image/png");
    EXPECT_EQ(server_.stop(), 128 + SIGTERM) << "stopping for the next case";
    // The next start must not read this one's port.
    unlink(server_.output.c_str());
  }
}

TEST_F(GlassdeckE2ETest, WithoutScreenLibraryFramesAreUnavailableAndServingGoesOn) {
  unlink(devicepath::path("/usr/lib/libScreenkeep.so").c_str());
  startServer();
  EXPECT_EQ(get("/screen?frame=1").status, 503u);
  EXPECT_EQ(get("/screen?frame=1&base64=1").status, 503u);
  const Reply page = get("/screen");
  EXPECT_EQ(page.status, 200u);
  EXPECT_NE(page.body.find("Screen Control"), std::string::npos);
}

TEST_F(GlassdeckE2ETest, PortInUseEndsWithStatusOne) {
  startServer();
  Child second;
  second.start({GLASSDECK_PROGRAM, "-p", std::to_string(port_)}, dir_ + "/second.out");
  EXPECT_EQ(second.waitExit(), 1);
  EXPECT_NE(readFile(second.output).find("Cannot listen on port"), std::string::npos) << readFile(second.output);
}

// Each wrong command line ends the program before it serves (a server would
// run until killed) with the reason on standard error; --help answers with
// the options on standard output.
TEST_F(GlassdeckE2ETest, WrongCommandLinesEndWithStatusOneBeforeServing) {
  const std::string failed = "Command Line Option Parsing Failed: ";
  struct Case {
    std::vector<std::string> arguments;
    std::string reason;  // in standard error after `failed`
  };
  const Case cases[] = {
      {{"secret"}, "unexpected argument after the options (a password is given with -a PASSWORD)"},
      {{"-p", "0", "-a", "pw", "extra"}, "unexpected argument after the options"},
      {{"--bogus"}, "Unknown option --bogus"},
      {{"--port", "many"}, "many"},
      {{"-p", "80x"}, "80x"},
      {{"-p", "99999999999"}, "99999999999"},
      {{"-a"}, "Missing argument for -a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    std::vector<std::string> args = {GLASSDECK_PROGRAM};
    args.insert(args.end(), c.arguments.begin(), c.arguments.end());
    Child child;
    child.start(args, dir_ + "/wrong.out", dir_ + "/wrong.err");
    EXPECT_EQ(child.waitExit(), 1);
    const std::string errors = readFile(dir_ + "/wrong.err");
    EXPECT_EQ(errors.rfind(failed, 0), 0u) << errors;
    EXPECT_NE(errors.find(c.reason), std::string::npos) << errors;
    EXPECT_NE(errors.find(" (Try --help)\n"), std::string::npos) << errors;
    EXPECT_EQ(readFile(dir_ + "/wrong.out"), "");
  }

  Child help;
  help.start({GLASSDECK_PROGRAM, "--help"}, dir_ + "/help.out", dir_ + "/help.err");
  EXPECT_EQ(help.waitExit(), 0);
  const std::string usage = readFile(dir_ + "/help.out");
  for (const char* text : {"- Screen Control with WREN", "-p, --port", "-a, --password"}) {
    EXPECT_NE(usage.find(text), std::string::npos) << text << "\n" << usage;
  }
  EXPECT_EQ(readFile(dir_ + "/help.err"), "");
}

// On a still screen the page's first picture (a plain request) is all there
// is to show until WREN is ticked: then the base64 picture comes with the
// widget rectangles.
TEST_F(GlassdeckE2ETest, BrowserShowsTheScreenAsBase64Image) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const std::string name = "glassdeck-page-" + std::to_string(getpid());
  const Window top = openWindowWithChild(display, name);

  startServer();
  // An earlier page had the overlay on; this one loads, polls once without
  // it and then gets WREN ticked while nothing on the screen moves.
  const std::string wren = "/screen?frame=1&base64=1&wren=1&q=";
  EXPECT_EQ(get(wren + "1").status, 200u);
  EXPECT_EQ(get(wren + "2").status, 200u);
  const std::string page = browserDom(port_, dir_, "wren_after=1&refreshes=3");
  XDestroyWindow(display, top);
  XCloseDisplay(display);

  EXPECT_NE(page.find("src=\"data:image/png;base64,"), std::string::npos) << page.substr(0, 3000);
  EXPECT_NE(page.find("<title>OK: "), std::string::npos) << page.substr(0, 300);
  // The child's block, where the child is on the screen.
  const std::string box = "data-box=\"{&quot;x&quot;:110,&quot;y&quot;:220,&quot;w&quot;:50,&quot;h&quot;:40}\"";
  EXPECT_NE(page.find(box), std::string::npos) << page.substr(0, 3000);
  EXPECT_NE(page.find("id=\"" + name + ":child-button\""), std::string::npos);
}

}  // namespace
}  // namespace glassdeck
