// The HTTP side over a backend of our own: paths, the password, the port,
// and what the server object releases when it goes. The server runs on this
// thread's main context; each request comes from a client thread.
#include "ControlPage.h"
#include "ControlServer.h"
#include "FakeBackend.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace glassdeck {
namespace {

struct Reply {
  unsigned status = 0;
  std::string body;
  std::string challenge;
};

class ControlServerTest : public testing::Test {
 protected:
  void SetUp() override {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
  }
  void TearDown() override {
    server_.reset();
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  void start(Options options) {
    server_.reset(new ControlServer(options, [this](GObject* owner) {
      // What a loaded module would do: hang itself on the server object.
      g_object_set_data_full(owner, "key_close_frame_module", &released_,
                             [](gpointer flag) { *static_cast<bool*>(flag) = true; });
      auto backend = std::unique_ptr<FakeBackend>(new FakeBackend);
      backend->setFrame(std::vector<unsigned char>(64 * 32, 90), 64, 32);
      backend_ = backend.get();
      return std::unique_ptr<ScreenBackend>(std::move(backend));
    }));
    std::string error;
    ASSERT_TRUE(server_->listen(&error)) << error;
    ASSERT_GT(server_->port(), 0);
  }

  // One GET from a client thread while this thread serves; bounded.
  Reply get(const std::string& path, const char* user = nullptr, const char* password = nullptr) {
    Reply reply;
    std::atomic<bool> done{false};
    const std::string url = "http://127.0.0.1:" + std::to_string(server_->port()) + path;
    std::thread client([&] {
      SoupSession* session = soup_session_new_with_options(SOUP_SESSION_TIMEOUT, 20u, nullptr);
      SoupMessage* message = soup_message_new("GET", url.c_str());
      if (user) {
        gchar* pair = g_strdup_printf("%s:%s", user, password);
        gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(pair), std::strlen(pair));
        soup_message_headers_replace(message->request_headers, "Authorization",
                                     (std::string("Basic ") + encoded).c_str());
        g_free(encoded);
        g_free(pair);
      }
      reply.status = soup_session_send_message(session, message);
      reply.body.assign(message->response_body->data, message->response_body->length);
      const char* challenge = soup_message_headers_get_one(message->response_headers, "WWW-Authenticate");
      reply.challenge = challenge ? challenge : "";
      g_object_unref(message);
      g_object_unref(session);
      done = true;
      g_main_context_wakeup(context_);
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < end) g_main_context_iteration(context_, TRUE);
    client.join();
    return reply;
  }

  GMainContext* context_ = nullptr;
  std::unique_ptr<ControlServer> server_;
  FakeBackend* backend_ = nullptr;
  bool released_ = false;
};

TEST_F(ControlServerTest, ScreenPathOnlyAndEveryOtherPathRefreshes) {
  start(Options{0, false, ""});
  EXPECT_EQ(get("/screen").body, controlPage());
  EXPECT_EQ(get("/").body, refreshPage());
  EXPECT_EQ(get("/screen/frame?frame=1").body, refreshPage());
  EXPECT_EQ(get("/screens?frame=1").body, refreshPage());
  EXPECT_EQ(backend_->captures, 0);
  const Reply frame = get("/screen?frame=1");
  EXPECT_EQ(frame.status, 200u);
  EXPECT_EQ(frame.body.compare(1, 3, "PNG"), 0);
  EXPECT_EQ(get("/screen?x=zz&y=1").status, 400u);
}

TEST_F(ControlServerTest, PasswordIsAskedOfEveryPathAndUserIsIgnored) {
  start(Options{0, true, "pw"});
  for (const char* path : {"/screen", "/other", "/screen?x=1&y=2"}) {
    const Reply refused = get(path);
    EXPECT_EQ(refused.status, 401u) << path;
    EXPECT_NE(refused.challenge.find("Vela"), std::string::npos) << refused.challenge;
  }
  EXPECT_EQ(get("/screen?x=1&y=2", "u", "pW").status, 401u);
  EXPECT_EQ(get("/screen?x=1&y=2", "u", "pw ").status, 401u);
  EXPECT_TRUE(backend_->taps.empty());
  EXPECT_EQ(get("/screen?x=1&y=2", "u", "pw").status, 200u);
  EXPECT_EQ(get("/screen?x=3&y=4", "", "pw").status, 200u);
  EXPECT_EQ(backend_->taps, (std::vector<std::pair<int, int>>{{1, 2}, {3, 4}}));
}

TEST_F(ControlServerTest, ServerObjectReleasesWhatWasAttachedToIt) {
  start(Options{0, false, ""});
  EXPECT_FALSE(released_);
  server_.reset();
  EXPECT_TRUE(released_);
}

TEST_F(ControlServerTest, PortOutOfRangeIsRefused) {
  for (int port : {-1, 65536}) {
    ControlServer server(Options{port, false, ""},
                         [](GObject*) { return std::unique_ptr<ScreenBackend>(new FakeBackend); });
    std::string error;
    EXPECT_FALSE(server.listen(&error)) << port;
    EXPECT_NE(error.find("out of range"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace glassdeck
