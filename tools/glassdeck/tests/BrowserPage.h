#pragma once

#include "TestSupport.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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

// The page at `url` open in headless Chromium in real time, read through the
// browser's DevTools protocol on a pipe. browserDom's virtual time stands
// still while a request of the page is unanswered, so only this shows what
// the page does meanwhile.
class LivePage {
 public:
  explicit LivePage(const std::string& url) {
    std::string pattern = ::testing::TempDir() + "glassdeck-live.XXXXXX";
    if (!mkdtemp(&pattern[0])) return;
    profile_ = pattern;
    int toBrowser[2], fromBrowser[2];
    if (pipe(toBrowser) != 0 || pipe(fromBrowser) != 0) return;
    // The browser reads commands on 3 and writes answers on 4; ours sit
    // above them so that the moves below cannot clobber one another.
    out_ = fcntl(toBrowser[1], F_DUPFD_CLOEXEC, 10);
    in_ = fcntl(fromBrowser[0], F_DUPFD_CLOEXEC, 10);
    const int commands = fcntl(toBrowser[0], F_DUPFD_CLOEXEC, 10);
    const int answers = fcntl(fromBrowser[1], F_DUPFD_CLOEXEC, 10);
    for (int fd : {toBrowser[0], toBrowser[1], fromBrowser[0], fromBrowser[1]}) close(fd);
    std::vector<std::string> args = {"chromium", "--headless", "--disable-gpu", "--no-first-run",
                                     "--no-default-browser-check", "--disable-dev-shm-usage",
                                     "--remote-debugging-pipe", "--user-data-dir=" + profile_};
    // Chromium's sandbox refuses to run as root.
    if (geteuid() == 0) args.push_back("--no-sandbox");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, commands, 3);
    posix_spawn_file_actions_adddup2(&actions, answers, 4);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "chromium", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(commands);
    close(answers);
    if (pid_ < 0) return;

    cJSON* params = cJSON_CreateObject();
    cJSON_AddStringToObject(params, "url", url.c_str());
    cJSON* target = call("Target.createTarget", params);
    const cJSON* targetId = cJSON_GetObjectItem(target, "targetId");
    if (cJSON_IsString(targetId)) {
      params = cJSON_CreateObject();
      cJSON_AddStringToObject(params, "targetId", targetId->valuestring);
      cJSON_AddTrueToObject(params, "flatten");
      cJSON* attached = call("Target.attachToTarget", params);
      const cJSON* session = cJSON_GetObjectItem(attached, "sessionId");
      if (cJSON_IsString(session)) session_ = session->valuestring;
      cJSON_Delete(attached);
    }
    cJSON_Delete(target);
  }

  ~LivePage() {
    if (pid_ > 0) {
      cJSON_Delete(call("Browser.close", cJSON_CreateObject()));
      int status = 0;
      for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    if (!profile_.empty()) std::system(("rm -rf '" + profile_ + "'").c_str());
  }

  bool open() const { return !session_.empty(); }

  // The value of `expression` in the page, as text ("" when it failed).
  std::string text(const std::string& expression) {
    cJSON* params = cJSON_CreateObject();
    cJSON_AddStringToObject(params, "expression", ("String(" + expression + ")").c_str());
    cJSON_AddTrueToObject(params, "returnByValue");
    cJSON* result = call("Runtime.evaluate", params, session_);
    const cJSON* value = cJSON_GetObjectItem(cJSON_GetObjectItem(result, "result"), "value");
    const std::string text = cJSON_IsString(value) ? value->valuestring : "";
    cJSON_Delete(result);
    return text;
  }

 private:
  // Sends one command (taking `params`) and waits up to 30 s for its answer;
  // the answer's "result", to be deleted by the caller, or null. Events and
  // other answers in between are skipped.
  cJSON* call(const char* method, cJSON* params, const std::string& session = "") {
    const int id = ++lastId_;
    cJSON* command = cJSON_CreateObject();
    cJSON_AddNumberToObject(command, "id", id);
    cJSON_AddStringToObject(command, "method", method);
    cJSON_AddItemToObject(command, "params", params);
    if (!session.empty()) cJSON_AddStringToObject(command, "sessionId", session.c_str());
    char* printed = cJSON_PrintUnformatted(command);
    cJSON_Delete(command);
    const std::string message = std::string(printed) + '\0';
    cJSON_free(printed);
    if (write(out_, message.data(), message.size()) != static_cast<ssize_t>(message.size())) return nullptr;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      const size_t end = pending_.find('\0');
      if (end == std::string::npos) {
        pollfd ready = {in_, POLLIN, 0};
        char chunk[65536];
        ssize_t got = 0;
        if (poll(&ready, 1, 1000) > 0 && (got = read(in_, chunk, sizeof chunk)) <= 0) return nullptr;
        pending_.append(chunk, got > 0 ? got : 0);
        continue;
      }
      cJSON* answer = cJSON_Parse(pending_.substr(0, end).c_str());
      pending_.erase(0, end + 1);
      const cJSON* answerId = cJSON_GetObjectItem(answer, "id");
      if (cJSON_IsNumber(answerId) && answerId->valueint == id) {
        cJSON* result = cJSON_DetachItemFromObject(answer, "result");
        cJSON_Delete(answer);
        return result;
      }
      cJSON_Delete(answer);
    }
    return nullptr;
  }

  std::string profile_;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int lastId_ = 0;
  std::string pending_;
  std::string session_;
};

}  // namespace glassdeck
