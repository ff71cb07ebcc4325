// The control page's script in headless Chromium, against a server that
// answers its frame requests from a script of its own, so that the page
// meets a failed or a stalled refresh at a known point and plain "same"
// answers after it.
#include "BrowserPage.h"
#include "ControlPage.h"
#include "toolcommon/GreyPng.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace glassdeck {
namespace {

// A small grey picture as PNG bytes; another `shade`, another picture.
std::string greyPng(unsigned shade = 0) {
  unsigned char grey[64 * 32];
  for (size_t i = 0; i < sizeof grey; ++i) grey[i] = static_cast<unsigned char>(i + shade);
  unsigned char* png = nullptr;
  size_t length = 0;
  if (!encodeGreyPng(grey, 64, 32, 64, &png, &length, 1)) return "";
  std::string bytes(reinterpret_cast<const char*>(png), length);
  free(png);
  return bytes;
}

std::string base64(const std::string& bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  const std::string text = encoded;
  g_free(encoded);
  return text;
}

// The base64 frame reply the server gives for `png`.
std::string frameReply(const std::string& png) { return "{\"img\":\"" + base64(png) + "\"}"; }

struct Answer {
  unsigned status;
  std::string body;
  unsigned lateMs = 0;  // how long the answer is held back
};

// Serves the real control page on 127.0.0.1 (a port of its own) from a
// thread of its own. Every load of the page starts the script again; the
// last answer repeats once the script is used up. A late answer is held
// back while the server goes on answering others.
class ScriptedScreen {
 public:
  ScriptedScreen(std::vector<Answer> script, std::string png) : script_(std::move(script)), png_(std::move(png)) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    g_main_context_push_thread_default(context_);
    server_ = soup_server_new(nullptr, nullptr);
    GError* error = nullptr;
    if (soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      GSList* uris = soup_server_get_uris(server_);
      port_ = uris ? static_cast<int>(soup_uri_get_port(static_cast<SoupURI*>(uris->data))) : 0;
      g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(soup_uri_free));
    } else {
      ADD_FAILURE() << "cannot listen: " << (error ? error->message : "?");
      g_clear_error(&error);
    }
    soup_server_add_handler(server_, "/screen", &ScriptedScreen::handle, this, nullptr);
    g_main_context_pop_thread_default(context_);
    thread_ = g_thread_new("scripted-screen", &ScriptedScreen::serve, this);
  }

  ~ScriptedScreen() {
    g_main_loop_quit(loop_);
    g_thread_join(thread_);
    g_object_unref(server_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  int port() const { return port_; }

  // The statuses of the frame requests since the page was last loaded.
  std::vector<unsigned> answered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return answered_;
  }

 private:
  static gpointer serve(gpointer self) {
    auto* screen = static_cast<ScriptedScreen*>(self);
    g_main_context_push_thread_default(screen->context_);
    g_main_loop_run(screen->loop_);
    g_main_context_pop_thread_default(screen->context_);
    return nullptr;
  }

  static void handle(SoupServer*, SoupMessage* message, const char*, GHashTable* query, SoupClientContext*,
                     gpointer self) {
    auto* screen = static_cast<ScriptedScreen*>(self);
    std::lock_guard<std::mutex> lock(screen->mutex_);
    const bool frame = query && g_hash_table_contains(query, "frame");
    if (!frame) {
      screen->answered_.clear();
      const std::string& page = controlPage();
      soup_message_set_status(message, 200);
      soup_message_set_response(message, "text/html", SOUP_MEMORY_COPY, page.data(), page.size());
    } else if (!g_hash_table_contains(query, "base64")) {
      // The image's first source.
      soup_message_set_status(message, 200);
      soup_message_set_response(message, "image/png", SOUP_MEMORY_COPY, screen->png_.data(), screen->png_.size());
    } else {
      const size_t at = screen->answered_.size() < screen->script_.size() ? screen->answered_.size()
                                                                            : screen->script_.size() - 1;
      const Answer& answer = screen->script_[at];
      screen->answered_.push_back(answer.status);
      soup_message_set_status(message, answer.status);
      soup_message_set_response(message, "text/html", SOUP_MEMORY_COPY, answer.body.data(), answer.body.size());
      if (answer.lateMs > 0) {
        soup_server_pause_message(screen->server_, message);
        auto* held = new std::pair<SoupServer*, SoupMessage*>(screen->server_, SOUP_MESSAGE(g_object_ref(message)));
        GSource* source = g_timeout_source_new(answer.lateMs);
        g_source_set_callback(source, &ScriptedScreen::release, held, nullptr);
        g_source_attach(source, screen->context_);
        g_source_unref(source);
      }
    }
  }

  static gboolean release(gpointer data) {
    auto* held = static_cast<std::pair<SoupServer*, SoupMessage*>*>(data);
    soup_server_unpause_message(held->first, held->second);
    g_object_unref(held->second);
    delete held;
    return G_SOURCE_REMOVE;
  }

  std::vector<Answer> script_;
  std::string png_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  SoupServer* server_ = nullptr;
  GThread* thread_ = nullptr;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<unsigned> answered_;
};

// The opening tag of the element with `id` in a DOM text, or "".
std::string tagWithId(const std::string& dom, const std::string& id) {
  const size_t at = dom.find("id=\"" + id + "\"");
  if (at == std::string::npos) return "";
  const size_t start = dom.rfind('<', at);
  const size_t end = dom.find('>', at);
  return start == std::string::npos || end == std::string::npos ? "" : dom.substr(start, end - start + 1);
}

// A refresh that fails dims the picture and shows "Err"; the answers after
// it say only that the screen has not changed, and that alone must show the
// page as live again.
TEST(ControlPageBrowserTest, SameAnswersAfterAFailedRefreshShowThePageLiveAgain) {
  std::string pattern = ::testing::TempDir() + "glassdeck-page.XXXXXX";
  ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
  const std::string dir = pattern;
  const std::string png = greyPng();
  ASSERT_FALSE(png.empty());
  const std::string frame = frameReply(png);
  ScriptedScreen screen({{200, frame}, {503, "no frame"}, {200, "same"}, {200, "same"}}, png);
  ASSERT_GT(screen.port(), 0);

  const std::string dom = browserDom(screen.port(), dir, "refreshes=4");
  std::system(("rm -rf '" + dir + "'").c_str());

  // The page went through the failure: a frame, the failure, then "same".
  ASSERT_EQ(screen.answered(), (std::vector<unsigned>{200, 503, 200, 200})) << dom.substr(0, 300);
  EXPECT_NE(dom.find("<title>OK: "), std::string::npos) << dom.substr(0, 300);
  const std::string image = tagWithId(dom, "screen");
  EXPECT_NE(image.find("src=\"data:image/png;base64,"), std::string::npos) << image.substr(0, 200);
  EXPECT_NE(image.find("opacity: 1;"), std::string::npos) << image.substr(0, 100) << " ... "
                                                            << image.substr(image.size() > 100 ? image.size() - 100 : 0);
}

// Waits up to 30 s for `done`, looking every 50 ms.
template <typename Done>
bool waitFor(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A refresh that gets no answer (the server's loop stuck on a screen that
// cannot be read) shows as failed once its bound of 3 s has passed, and the
// page waits for that answer rather than heaping requests on the server.
// When the answer comes, however late, it is shown: it is the frame the
// server's later "same" answers refer to. Then the polling goes on.
TEST(ControlPageBrowserTest, AStalledRefreshShowsAsFailedUntilItsAnswerComes) {
  const std::string png = greyPng();
  const std::string later = greyPng(100);
  ASSERT_FALSE(png.empty());
  ASSERT_FALSE(later.empty());
  ScriptedScreen screen({{200, frameReply(png)}, {200, frameReply(later), 9000}, {200, "same"}}, png);
  ASSERT_GT(screen.port(), 0);
  LivePage page("http://127.0.0.1:" + std::to_string(screen.port()) + "/screen");
  ASSERT_TRUE(page.open()) << "no headless Chromium to drive";
  const std::string image = "document.getElementById('screen')";

  ASSERT_TRUE(waitFor([&] { return screen.answered().size() == 2; })) << "the page never asked a second time";
  std::this_thread::sleep_for(std::chrono::milliseconds(5500));
  EXPECT_EQ(page.text("document.title").substr(0, 5), "Err: ");
  EXPECT_EQ(page.text(image + ".style.opacity"), "0.5");
  EXPECT_EQ(screen.answered().size(), 2u) << "requests heaped behind the unanswered one";

  ASSERT_TRUE(waitFor([&] { return screen.answered().size() >= 4; })) << "the page did not go on after the answer";
  EXPECT_EQ(page.text("document.title").substr(0, 4), "OK: ");
  EXPECT_EQ(page.text(image + ".style.opacity"), "1");
  EXPECT_EQ(page.text(image + ".src"), "data:image/png;base64," + base64(later));
}

}  // namespace
}  // namespace glassdeck
