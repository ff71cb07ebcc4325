#include <curl/curl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "fakehttp/BusyPort.h"
#include "fakehttp/ProgramRun.h"

extern char** environ;

namespace ferrodocktest {
namespace {

// A run of ferrodock-cli with its standard output on a pipe.
class Cli {
public:
    explicit Cli(std::vector<std::string> args) {
        args.insert(args.begin(), FERRODOCK_CLI);
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        out_ = out[0];
    }

    ~Cli() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }

    bool started() const { return pid_ > 0; }

    // The next line of output; empty at the deadline or at the end.
    std::string line(std::chrono::milliseconds timeout = 20s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            std::size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            if (!readSome(deadline)) return {};
        }
    }

    // Everything up to the end of output, then the exit status; -1 at the deadline.
    int finish(std::string& output, std::chrono::milliseconds timeout = 30s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (readSome(deadline)) {
        }
        output = buffer_;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            poll(nullptr, 0, 10);
        }
        return -1;
    }

    void signal(int number) { kill(pid_, number); }

private:
    bool readSome(std::chrono::steady_clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{out_, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[4096];
        ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    bool reaped_ = false;
    std::string buffer_;
};

TEST(FerrodockCli, ServeAndGetCopyAFileWithItsReports) {
    TempDir served;
    TempDir downloads;
    writeAll(served.file("book.bin"), pattern(300000));
    Cli server({"serve", served.path()});
    ASSERT_TRUE(server.started());
    std::string banner = server.line();
    std::size_t at = banner.find("http://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << banner;
    std::string base = banner.substr(at);
    while (!base.empty() && base.back() == '/') base.pop_back();

    std::string path = downloads.file("book.bin");
    Cli get({"get", base + "/book.bin", path, "--header", "X-Trace: 1"});
    std::string output;
    EXPECT_EQ(get.finish(output), 0) << output;
    EXPECT_NE(output.find("code=1 "), std::string::npos) << output;
    EXPECT_NE(output.find("code=8 bytes=300000/300000 response=200"), std::string::npos) << output;
    EXPECT_EQ(readAll(path), pattern(300000));
    EXPECT_FALSE(exists(path + ".partial"));

    Cli missing({"get", base + "/status/404", downloads.file("missing")});
    EXPECT_EQ(missing.finish(output), 1) << output;
    EXPECT_NE(output.find("code=9 bytes=0/0 response=404"), std::string::npos) << output;
    EXPECT_FALSE(exists(downloads.file("missing")));

    server.signal(SIGTERM);
    EXPECT_EQ(server.finish(output), 0);
}

TEST(FerrodockCli, RefusesBadUse) {
    std::string output;
    Cli noArgs({});
    EXPECT_EQ(noArgs.finish(output), 2);
    TempDir downloads;
    Cli ftp({"get", "ftp://127.0.0.1/x", downloads.file("x")});
    EXPECT_EQ(ftp.finish(output), 1);
    EXPECT_FALSE(exists(downloads.file("x")));
}

// One plain GET through libcurl: status, headers (names as sent) and body.
struct Fetched {
    long status = 0;
    std::map<std::string, std::string> headers;
    std::string body;
};

Fetched fetch(const std::string& url, const std::vector<std::string>& requestHeaders = {}) {
    Fetched result;
    CURL* curl = curl_easy_init();
    curl_slist* list = nullptr;
    for (const auto& header : requestHeaders) list = curl_slist_append(list, header.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
    });
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.headers);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
        std::string line(data, size * count);
        std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::size_t end = line.find_last_not_of("\r\n");
            std::size_t start = line.find_first_not_of(' ', colon + 1);
            (*static_cast<std::map<std::string, std::string>*>(out))[line.substr(0, colon)] =
                start == std::string::npos || start > end ? "" : line.substr(start, end - start + 1);
        }
        return size * count;
    });
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return result;
}

std::string httpDate(time_t when) {
    struct tm tm;
    gmtime_r(&when, &tm);
    char text[64];
    strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

// `serve --root` with a record file, as the download service's runs use it.
class ContentServer : public ::testing::Test {
protected:
    void SetUp() override {
        writeAll(served.file("book.zvx"), pattern(70000));
        writeAll(served.file("notes.txt"), std::string(200, 'n'));
        server = std::make_unique<Cli>(std::vector<std::string>{"serve", "--root", served.path(), "--port", "0",
                                                                "--record", record.file("record.jsonl")});
        ASSERT_TRUE(server->started());
        for (std::string line = server->line(); !line.empty(); line = server->line()) {
            if (line.compare(0, 5, "port ") == 0) {
                base = "http://127.0.0.1:" + line.substr(5);
                break;
            }
        }
        ASSERT_FALSE(base.empty()) << "no \"port N\" line";
    }

    TempDir served;
    TempDir record;
    std::unique_ptr<Cli> server;
    std::string base;
};

TEST_F(ContentServer, AnswersWithTypeLengthDigestAndDate) {
    Fetched book = fetch(base + "/book.zvx");
    EXPECT_EQ(book.status, 200);
    EXPECT_EQ(book.body, pattern(70000));
    EXPECT_EQ(book.headers["Content-Type"], "application/x-zvx");
    EXPECT_EQ(book.headers["Content-Length"], "70000");
    gchar* md5 = g_compute_checksum_for_string(G_CHECKSUM_MD5, pattern(70000).c_str(), 70000);
    EXPECT_EQ(book.headers["ETag"], std::string("\"") + md5 + "\"");
    g_free(md5);
    struct stat info;
    ASSERT_EQ(stat(served.file("book.zvx").c_str(), &info), 0);
    EXPECT_EQ(book.headers["Last-Modified"], httpDate(info.st_mtime));
    EXPECT_EQ(fetch(base + "/notes.txt").headers["Content-Type"], "text/plain");
    // A link out of the root is not followed.
    writeAll(record.file("outside.txt"), "not served");
    ASSERT_EQ(symlink(record.file("outside.txt").c_str(), served.file("outside.txt").c_str()), 0);
    Fetched outside = fetch(base + "/outside.txt");
    EXPECT_EQ(outside.status, 404);
    EXPECT_EQ(outside.body.find("not served"), std::string::npos);
}

TEST_F(ContentServer, ConditionalRequests) {
    Fetched first = fetch(base + "/book.zvx");
    const std::string etag = first.headers["ETag"];
    const std::string modified = first.headers["Last-Modified"];
    struct stat info;
    ASSERT_EQ(stat(served.file("book.zvx").c_str(), &info), 0);
    const struct {
        const char* name;
        std::vector<std::string> headers;
        long status;
    } cases[] = {
        {"same tag", {"If-None-Match: " + etag}, 304},
        {"tag among others", {"If-None-Match: \"x\", " + etag}, 304},
        {"other tag", {"If-None-Match: \"0123\""}, 200},
        {"same date", {"If-Modified-Since: " + modified}, 304},
        {"later date", {"If-Modified-Since: " + httpDate(info.st_mtime + 3600)}, 304},
        {"earlier date", {"If-Modified-Since: " + httpDate(info.st_mtime - 1)}, 200},
        {"unreadable date", {"If-Modified-Since: yesterday"}, 200},
        // A tag that does not match decides, whatever the date says.
        {"other tag, same date", {"If-None-Match: \"0123\"", "If-Modified-Since: " + modified}, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fetched answer = fetch(base + "/book.zvx", c.headers);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body.size(), c.status == 200 ? 70000u : 0u);
        EXPECT_EQ(answer.headers["ETag"], etag);
    }
}

TEST_F(ContentServer, RecordsEachRequestWithItsConditionalHeaders) {
    Fetched first = fetch(base + "/book.zvx");
    fetch(base + "/book.zvx", {"If-None-Match: " + first.headers["ETag"]});
    fetch(base + "/missing.zvx?rate=5", {"If-Modified-Since: " + first.headers["Last-Modified"]});
    // The record is written once the answer is made; the third is there
    // when its answer has arrived.
    const std::string etag = first.headers["ETag"];
    std::string escaped;
    for (char c : etag) escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
    EXPECT_EQ(readAll(record.file("record.jsonl")),
              "{\"method\":\"GET\",\"path\":\"/book.zvx\",\"query\":null,\"If-None-Match\":null,"
              "\"If-Modified-Since\":null,\"status\":200}\n"
              "{\"method\":\"GET\",\"path\":\"/book.zvx\",\"query\":null,\"If-None-Match\":\"" +
                  escaped +
                  "\",\"If-Modified-Since\":null,\"status\":304}\n"
                  "{\"method\":\"GET\",\"path\":\"/missing.zvx\",\"query\":\"rate=5\",\"If-None-Match\":null,"
                  "\"If-Modified-Since\":\"" +
                  first.headers["Last-Modified"] + "\",\"status\":404}\n");
}

TEST_F(ContentServer, RateLimitsTheBody) {
    // 200 bytes at 1000 bytes per second: the server sends 20 bytes a tick,
    // so the whole body cannot be there in less than nine ticks.
    auto start = std::chrono::steady_clock::now();
    Fetched slow = fetch(base + "/notes.txt?rate=1000");
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(slow.status, 200);
    EXPECT_EQ(slow.body, std::string(200, 'n'));
    EXPECT_EQ(slow.headers["Content-Length"], "200");
    EXPECT_EQ(slow.headers["Content-Type"], "text/plain");
    EXPECT_GE(took, 150ms);
}

// Each is refused with its reason and the usage before anything is served,
// fetched or recorded: a server that starts serves until it is stopped, so
// each of these ending by itself shows it never served.
TEST(FerrodockCli, WrongCommandLinesAreNamed) {
    TempFolder folder;
    const std::string root = folder.path();
    const std::string file = root + "/plain-file";
    const std::string record = root + "/record.jsonl";
    writeAll(file, "not a folder");
    const std::string usage =
        "usage: ferrodock-cli get URL PATH [--header NAME:VALUE]... [--interval MS] [--priority N] [--dedup KEY]\n"
        "       ferrodock-cli serve DIR [--port N] [--record FILE]\n"
        "       ferrodock-cli serve --root DIR [--port N] [--record FILE]\n";
    const std::string url = "http://127.0.0.1:1/x";
    const std::string target = root + "/x";
    const auto refused = [&usage](const std::string& reason) { return "ferrodock-cli: " + reason + "\n" + usage; };
    ExpectRuns(FERRODOCK_CLI,
               {
                   {{}, 2, "", refused("no command given (get or serve)")},
                   {{"--bogus"}, 2, "", refused("unknown command --bogus (get or serve)")},
                   {{"fetch", url, target}, 2, "", refused("unknown command fetch (get or serve)")},
                   {{"get"}, 2, "", refused("get needs a URL and a PATH")},
                   {{"get", url}, 2, "", refused("get needs a URL and a PATH")},
                   {{"serve"}, 2, "", refused("serve needs the folder to serve (serve DIR or serve --root DIR)")},
                   {{"serve", "--port", "0", "--record", record}, 2, "",
                    refused("serve needs the folder to serve (serve DIR or serve --root DIR)")},
                   {{"serve", root, "--root", root + "/other", "--record", record}, 2, "",
                    refused("serve takes one folder, not both " + root + " and " + root + "/other")},
                   {{"serve", root, "extra", "--record", record}, 2, "",
                    refused("serve takes one folder, not both " + root + " and extra")},
                   {{"serve", root + "/missing", "--record", record}, 2, "",
                    "ferrodock-cli: cannot serve " + root + "/missing: No such file or directory\n"},
                   {{"serve", "--root", root + "/missing", "--record", record}, 2, "",
                    "ferrodock-cli: cannot serve " + root + "/missing: No such file or directory\n"},
                   {{"serve", file, "--record", record}, 2, "", "ferrodock-cli: cannot serve " + file + ": not a folder\n"},
                   {{"serve", "--root", root, "--port", "70000", "--record", record}, 2, "",
                    refused("--port takes a number from 0 to 65535")},
                   {{"serve", root, "--port", "80x", "--record", record}, 2, "",
                    refused("--port takes a number from 0 to 65535")},
                   {{"serve", "--root", root, "--speed", "1", "--record", record}, 2, "", refused("unknown option --speed")},
                   {{"serve", "--record", record, "--root", root, "--bogus"}, 2, "", refused("unknown option --bogus")},
                   {{"serve", "--record", record, "--root"}, 2, "", refused("--root needs a value")},
                   {{"get", url, target, "--interval", "fast"}, 2, "",
                    refused("--interval takes a number from 0 to 2147483647")},
                   {{"get", url, target, "--priority", "2x"}, 2, "",
                    refused("--priority takes a number from -2147483648 to 2147483647")},
                   {{"get", url, target, "--header", "no-colon"}, 2, "", refused("a header is NAME:VALUE, not no-colon")},
                   {{"get", url, target, "--bogus-flag"}, 2, "", refused("unknown option --bogus-flag")},
                   {{"get", url, target, "--dedup"}, 2, "", refused("--dedup needs a value")},
                   {{"--help"}, 0, usage, ""},
               },
               root, 10000, [&](const ExpectedRun&) {
                   EXPECT_FALSE(exists(target)) << "a file was fetched";
                   EXPECT_FALSE(exists(record)) << "a record file was made";
               });
}

// A server that cannot listen ends with its reason, having made no record:
// an empty one would read as "no request came".
TEST(FerrodockCli, ABusyPortEndsServeWithoutARecord) {
    TempDir served;
    const std::string record = served.file("record.jsonl");
    fakehttp::BusyPort busy;
    ASSERT_TRUE(busy.held());
    const std::string port = std::to_string(busy.port());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"serve", "--root", served.path(), "--port", port, "--record", record},
          std::vector<std::string>{"serve", served.path(), "--record", record, "--port", port}}) {
        SCOPED_TRACE(args[1]);
        const ProgramRun run = RunProgram(FERRODOCK_CLI, args, served.path(), 10000);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("ferrodock-cli: test server cannot listen: ", 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(exists(record));
    }
    // A record it cannot open: nothing announced, nothing served.
    const ProgramRun run =
        RunProgram(FERRODOCK_CLI, {"serve", served.path(), "--record", served.file("missing/record.jsonl")}, served.path(),
                   10000);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ferrodock-cli: test server cannot open its record file " + served.file("missing/record.jsonl") +
                           ": No such file or directory\n");
    EXPECT_EQ(run.out, "");
}

// The folder as a word of its own takes the options as --root does.
TEST(FerrodockCli, ServeDirTakesPortAndRecord) {
    TempDir served;
    TempDir kept;
    writeAll(served.file("notes.txt"), "some notes");
    Cli server({"serve", served.path(), "--port", "0", "--record", kept.file("record.jsonl")});
    ASSERT_TRUE(server.started());
    std::string base;
    for (std::string line = server.line(); !line.empty(); line = server.line()) {
        if (line.compare(0, 5, "port ") == 0) {
            base = "http://127.0.0.1:" + line.substr(5);
            break;
        }
    }
    ASSERT_FALSE(base.empty()) << "no \"port N\" line";
    EXPECT_EQ(fetch(base + "/notes.txt").body, "some notes");
    EXPECT_EQ(readAll(kept.file("record.jsonl")),
              "{\"method\":\"GET\",\"path\":\"/notes.txt\",\"query\":null,\"If-None-Match\":null,"
              "\"If-Modified-Since\":null,\"status\":200}\n");
    server.signal(SIGTERM);
    std::string output;
    EXPECT_EQ(server.finish(output), 0);
}

}  // namespace
}  // namespace ferrodocktest
