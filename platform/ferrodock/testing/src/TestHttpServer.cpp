#include "tmd/testing/TestHttpServer.h"

#include <libsoup/soup.h>
#include <strings.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <tuple>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tmd {
namespace testing {

std::string TestHttpServer::Request::header(const std::string& name) const {
    for (const auto& entry : headers) {
        if (strcasecmp(entry.first.c_str(), name.c_str()) == 0) return entry.second;
    }
    return {};
}

struct TestHttpServer::Impl {
    std::string root;
    FILE* record = nullptr;
    // MD5 texts by path, size and modification time: a large fixture is
    // hashed once, not on every request.
    std::map<std::tuple<std::string, off_t, long long>, std::string> digests;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    SoupServer* server = nullptr;
    int port = 0;
    std::thread thread;
    std::atomic<bool> released{false};
    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::vector<Request> requests;
};

namespace {

using Impl = TestHttpServer::Impl;

constexpr guint kTickMs = 20;

// A body sent in slices from timer ticks on the server's thread.
struct Stream {
    Impl* impl;
    SoupServer* server;
    SoupMessage* message;
    std::string data;
    std::size_t sent = 0;
    std::size_t perTick = 0;  // 0: everything at once, after the release
    bool held = false;
    bool finished = false;
    gulong finishedHandler = 0;
};

void onFinished(SoupMessage*, gpointer data) { static_cast<Stream*>(data)->finished = true; }

void freeStream(gpointer data) {
    auto* stream = static_cast<Stream*>(data);
    g_signal_handler_disconnect(stream->message, stream->finishedHandler);
    g_object_unref(stream->message);
    delete stream;
}

gboolean tick(gpointer data) {
    auto* stream = static_cast<Stream*>(data);
    if (stream->finished) return G_SOURCE_REMOVE;
    if (stream->held && !stream->impl->released) return G_SOURCE_CONTINUE;
    std::size_t count = stream->perTick ? std::min(stream->perTick, stream->data.size() - stream->sent)
                                        : stream->data.size() - stream->sent;
    soup_message_body_append(stream->message->response_body, SOUP_MEMORY_COPY, stream->data.data() + stream->sent,
                             count);
    stream->sent += count;
    bool done = stream->sent >= stream->data.size();
    if (done) soup_message_body_complete(stream->message->response_body);
    soup_server_unpause_message(stream->server, stream->message);
    return done ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> parts;
    std::stringstream stream(path);
    std::string part;
    while (std::getline(stream, part, '/')) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

std::string join(const std::vector<std::string>& parts, std::size_t from) {
    std::string path;
    for (std::size_t i = from; i < parts.size(); ++i) path += "/" + parts[i];
    return path;
}

// The file under the root for a request path, if it is a regular file that
// stays inside the root.
bool resolveFile(const Impl& impl, const std::string& path, std::string& resolved, struct stat& info) {
    for (const auto& part : split(path)) {
        if (part == "..") return false;
    }
    std::string full = impl.root + path;
    char* real = realpath(full.c_str(), nullptr);
    if (!real) return false;
    resolved = real;
    free(real);
    char* base = realpath(impl.root.c_str(), nullptr);
    if (!base) return false;
    std::string rootReal(base);
    free(base);
    if (resolved.compare(0, rootReal.size() + 1, rootReal + "/") != 0) return false;
    return stat(resolved.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool readFile(const Impl& impl, const std::string& path, std::string& data, std::string& etag) {
    std::string resolved;
    struct stat info;
    if (!resolveFile(impl, path, resolved, info)) return false;
    std::ifstream in(resolved, std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    char tag[64];
    snprintf(tag, sizeof tag, "\"%llx-%llx\"", static_cast<unsigned long long>(info.st_size),
             static_cast<unsigned long long>(info.st_mtim.tv_sec) * 1000000000ULL + info.st_mtim.tv_nsec);
    etag = tag;
    return true;
}

const char* contentType(const std::string& path) {
    static const struct {
        const char* extension;
        const char* type;
    } kTypes[] = {
        {".zvx", "application/x-zvx"}, {".pdf", "application/pdf"}, {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},       {".png", "image/png"},       {".txt", "text/plain"},
        {".json", "application/json"},
        // A media type no registry knows, for what a client does with one.
        {".unknown", "application/x-unknown"},
    };
    for (const auto& row : kTypes) {
        std::size_t length = std::strlen(row.extension);
        if (path.size() > length && strcasecmp(path.c_str() + path.size() - length, row.extension) == 0) {
            return row.type;
        }
    }
    return "application/octet-stream";
}

// The quoted MD5 of a mapped file, computed once per version of the file.
std::string md5Tag(Impl& impl, const std::string& resolved, const struct stat& info, GMappedFile* file) {
    auto key = std::make_tuple(resolved, info.st_size,
                               static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec);
    {
        std::lock_guard<std::mutex> lock(impl.mutex);
        auto found = impl.digests.find(key);
        if (found != impl.digests.end()) return found->second;
    }
    gchar* digest = g_compute_checksum_for_data(
        G_CHECKSUM_MD5, reinterpret_cast<const guchar*>(g_mapped_file_get_contents(file)), g_mapped_file_get_length(file));
    std::string tag = std::string("\"") + digest + "\"";
    g_free(digest);
    std::lock_guard<std::mutex> lock(impl.mutex);
    impl.digests[key] = tag;
    return tag;
}

bool etagMatches(const char* ifNoneMatch, const std::string& etag) {
    if (!ifNoneMatch) return false;
    std::string list(ifNoneMatch);
    if (list.find('*') != std::string::npos) return true;
    std::stringstream stream(list);
    std::string item;
    while (std::getline(stream, item, ',')) {
        std::size_t begin = item.find_first_not_of(" \t");
        std::size_t end = item.find_last_not_of(" \t");
        if (begin == std::string::npos) continue;
        item = item.substr(begin, end - begin + 1);
        if (item.compare(0, 2, "W/") == 0) item = item.substr(2);
        if (item == etag) return true;
    }
    return false;
}

// Not modified since the client's copy: the file's time, in whole seconds
// as Last-Modified gives it, is not after the date given.
bool notModifiedSince(const char* since, time_t modified) {
    if (!since) return false;
    SoupDate* date = soup_date_new_from_string(since);
    if (!date) return false;
    time_t when = soup_date_to_time_t(date);
    soup_date_free(date);
    return modified <= when;
}

void startStream(Impl& impl, SoupServer* server, SoupMessage* message, std::string data, std::size_t firstPart,
                 std::size_t perTick, bool held, const char* type);
void setText(SoupMessage* message, int status, const std::string& body);

// Serves a file of the root as a plain download.
void serveFile(Impl& impl, SoupServer* server, SoupMessage* message, const std::string& path, GHashTable* query) {
    std::string resolved;
    struct stat info;
    GMappedFile* file = nullptr;
    if (resolveFile(impl, path, resolved, info)) file = g_mapped_file_new(resolved.c_str(), FALSE, nullptr);
    if (!file) {
        setText(message, SOUP_STATUS_NOT_FOUND, "no such file\n");
        return;
    }
    std::string etag = md5Tag(impl, resolved, info, file);
    SoupDate* date = soup_date_new_from_time_t(info.st_mtim.tv_sec);
    char* modified = soup_date_to_string(date, SOUP_DATE_HTTP);
    soup_date_free(date);
    soup_message_headers_replace(message->response_headers, "ETag", etag.c_str());
    soup_message_headers_replace(message->response_headers, "Last-Modified", modified);
    g_free(modified);
    const char* ifNoneMatch = soup_message_headers_get_one(message->request_headers, "If-None-Match");
    bool notModified = ifNoneMatch ? etagMatches(ifNoneMatch, etag)
                                   : notModifiedSince(soup_message_headers_get_one(message->request_headers,
                                                                                   "If-Modified-Since"),
                                                      info.st_mtim.tv_sec);
    if (notModified) {
        g_mapped_file_unref(file);
        soup_message_set_status(message, SOUP_STATUS_NOT_MODIFIED);
        return;
    }
    const char* type = contentType(path);
    const char* rate = query ? static_cast<const char*>(g_hash_table_lookup(query, "rate")) : nullptr;
    std::size_t perSecond = rate ? std::strtoul(rate, nullptr, 10) : 0;
    if (perSecond > 0) {
        std::string data(g_mapped_file_get_contents(file), g_mapped_file_get_length(file));
        g_mapped_file_unref(file);
        std::size_t perTick = std::max<std::size_t>(1, perSecond * kTickMs / 1000);
        startStream(impl, server, message, std::move(data), 0, perTick, false, type);
        return;
    }
    soup_message_set_status(message, SOUP_STATUS_OK);
    soup_message_headers_set_content_type(message->response_headers, type, nullptr);
    soup_message_headers_set_encoding(message->response_headers, SOUP_ENCODING_CONTENT_LENGTH);
    soup_message_headers_set_content_length(message->response_headers, g_mapped_file_get_length(file));
    // The mapping is the body: a large fixture is neither read nor copied.
    SoupBuffer* buffer =
        soup_buffer_new_with_owner(g_mapped_file_get_contents(file), g_mapped_file_get_length(file), file,
                                   reinterpret_cast<GDestroyNotify>(g_mapped_file_unref));
    soup_message_body_append_buffer(message->response_body, buffer);
    soup_buffer_free(buffer);
    soup_message_body_complete(message->response_body);
}

std::string jsonText(const char* text) {
    if (!text) return "null";
    std::string out = "\"";
    for (const char* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void recordAnswer(Impl& impl, SoupMessage* message, const char* path) {
    if (!impl.record) return;
    SoupURI* uri = soup_message_get_uri(message);
    std::string line = "{\"method\":" + jsonText(message->method) + ",\"path\":" + jsonText(path) +
                       ",\"query\":" + jsonText(uri ? soup_uri_get_query(uri) : nullptr) +
                       ",\"If-None-Match\":" +
                       jsonText(soup_message_headers_get_one(message->request_headers, "If-None-Match")) +
                       ",\"If-Modified-Since\":" +
                       jsonText(soup_message_headers_get_one(message->request_headers, "If-Modified-Since")) +
                       ",\"status\":" + std::to_string(message->status_code) + "}\n";
    std::lock_guard<std::mutex> lock(impl.mutex);
    std::fputs(line.c_str(), impl.record);
    std::fflush(impl.record);
}

void setText(SoupMessage* message, int status, const std::string& body) {
    soup_message_set_status(message, status);
    soup_message_set_response(message, "text/plain", SOUP_MEMORY_COPY, body.data(), body.size());
}

void startStream(Impl& impl, SoupServer* server, SoupMessage* message, std::string data, std::size_t firstPart,
                 std::size_t perTick, bool held, const char* type) {
    soup_message_set_status(message, SOUP_STATUS_OK);
    soup_message_headers_set_content_type(message->response_headers, type, nullptr);
    soup_message_headers_set_encoding(message->response_headers, SOUP_ENCODING_CONTENT_LENGTH);
    soup_message_headers_set_content_length(message->response_headers, data.size());
    auto* stream = new Stream{&impl, server, message, std::move(data)};
    g_object_ref(message);
    stream->perTick = perTick;
    stream->held = held;
    stream->sent = std::min(firstPart, stream->data.size());
    if (stream->sent) {
        soup_message_body_append(message->response_body, SOUP_MEMORY_COPY, stream->data.data(), stream->sent);
    }
    if (stream->sent == stream->data.size()) {
        soup_message_body_complete(message->response_body);
        g_object_unref(message);
        delete stream;
        return;
    }
    stream->finishedHandler = g_signal_connect(message, "finished", G_CALLBACK(onFinished), stream);
    // Not paused here: libsoup sends what is there and waits for more on its own.
    GSource* source = g_timeout_source_new(kTickMs);
    g_source_set_callback(source, tick, stream, freeStream);
    g_source_attach(source, impl.context);
    g_source_unref(source);
}

// Answers 200 on the request's own connection, with the header lines `head`
// and then `body`, and closes it: the short bodies a broken or misbehaving
// server sends.
void sendAndClose(SoupMessage* message, SoupClientContext* client, const std::string& head, const std::string& body) {
    GIOStream* connection = soup_client_context_steal_connection(client);
    if (!connection) {
        soup_message_set_status(message, SOUP_STATUS_INTERNAL_SERVER_ERROR);
        return;
    }
    std::string text = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n" + head +
                       "Connection: close\r\n\r\n" + body;
    GOutputStream* out = g_io_stream_get_output_stream(connection);
    g_output_stream_write_all(out, text.data(), text.size(), nullptr, nullptr, nullptr);
    g_io_stream_close(connection, nullptr, nullptr);
    g_object_unref(connection);
}

void answer(SoupServer* server, SoupMessage* message, const char* path, GHashTable* query,
            SoupClientContext* client, gpointer data) {
    Impl& impl = *static_cast<Impl*>(data);
    {
        TestHttpServer::Request request;
        request.method = message->method;
        request.path = path;
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, message->request_headers);
        const char* name;
        const char* value;
        while (soup_message_headers_iter_next(&iter, &name, &value)) request.headers.emplace_back(name, value);
        std::lock_guard<std::mutex> lock(impl.mutex);
        impl.requests.push_back(std::move(request));
    }
    impl.arrived.notify_all();

    if (message->method != SOUP_METHOD_GET && message->method != SOUP_METHOD_HEAD) {
        setText(message, SOUP_STATUS_METHOD_NOT_ALLOWED, "GET only\n");
        return;
    }
    std::vector<std::string> parts = split(path);
    std::string first = parts.empty() ? "" : parts[0];
    std::string body;
    std::string etag;

    if (first == "status" && parts.size() == 2) {
        int code = std::atoi(parts[1].c_str());
        if (code < 200 || code > 599) code = 400;
        const char* size = query ? static_cast<const char*>(g_hash_table_lookup(query, "size")) : nullptr;
        if (size) {
            std::size_t count = std::strtoul(size, nullptr, 10);
            for (std::size_t i = 0; i < count; ++i) body += static_cast<char>('a' + i % 26);
        } else {
            body = "status " + std::to_string(code) + " from the test server\n";
        }
        setText(message, code, body);
    } else if (first == "redirect" && parts.size() == 1) {
        const char* to = query ? static_cast<const char*>(g_hash_table_lookup(query, "to")) : nullptr;
        if (!to) {
            setText(message, SOUP_STATUS_BAD_REQUEST, "no target\n");
            return;
        }
        soup_message_set_redirect(message, SOUP_STATUS_FOUND, to);
    } else if (first == "redirects" && parts.size() >= 3) {
        int left = std::atoi(parts[1].c_str());
        std::string rest = join(parts, 2);
        std::string next = left > 1 ? "/redirects/" + std::to_string(left - 1) + rest : rest;
        soup_message_set_redirect(message, SOUP_STATUS_FOUND, next.c_str());
    } else if ((first == "throttle" && parts.size() >= 3) || (first == "hold" && parts.size() >= 2) ||
               (first == "truncate" && parts.size() >= 2) || (first == "unsized" && parts.size() >= 2) ||
               (first == "first" && parts.size() >= 3) || (first == "chunked" && parts.size() >= 2) ||
               (first == "chunked-cut" && parts.size() >= 2)) {
        std::size_t from = first == "throttle" || first == "first" ? 2 : 1;
        if (!readFile(impl, join(parts, from), body, etag)) {
            setText(message, SOUP_STATUS_NOT_FOUND, "no such file\n");
        } else if (first == "truncate") {
            // Announces the whole file and hangs up half-way, as a broken
            // connection leaves it.
            sendAndClose(message, client, "Content-Length: " + std::to_string(body.size()) + "\r\n",
                         body.substr(0, body.size() / 2));
        } else if (first == "unsized") {
            sendAndClose(message, client, "", body.substr(0, body.size() / 2));
        } else if (first == "chunked" || first == "chunked-cut") {
            // The file in two chunks and the last, empty one; cut, only the
            // first half's chunk before the connection closes.
            auto chunk = [](const std::string& data) {
                char size[32];
                std::snprintf(size, sizeof size, "%zx\r\n", data.size());
                return size + data + "\r\n";
            };
            const std::size_t half = body.size() / 2;
            std::string chunks = chunk(body.substr(0, half));
            if (first == "chunked") chunks += chunk(body.substr(half)) + "0\r\n\r\n";
            sendAndClose(message, client, "Transfer-Encoding: chunked\r\n", chunks);
        } else if (first == "first") {
            std::string part = body.substr(0, std::strtoul(parts[1].c_str(), nullptr, 10));
            sendAndClose(message, client, "Content-Length: " + std::to_string(part.size()) + "\r\n", part);
        } else if (first == "throttle") {
            std::size_t rate = std::strtoul(parts[1].c_str(), nullptr, 10);
            std::size_t perTick = std::max<std::size_t>(1, rate * kTickMs / 1000);
            startStream(impl, server, message, std::move(body), 0, perTick, false, "application/octet-stream");
        } else {
            std::size_t half = body.size() / 2;
            // Of the file's own type: a held file is placed under the name
            // its type gives, as when it is served whole.
            startStream(impl, server, message, std::move(body), half, 0, !impl.released,
                        contentType(join(parts, from)));
        }
    } else {
        serveFile(impl, server, message, path, query);
    }
}

void handle(SoupServer* server, SoupMessage* message, const char* path, GHashTable* query,
            SoupClientContext* client, gpointer data) {
    answer(server, message, path, query, client, data);
    recordAnswer(*static_cast<Impl*>(data), message, path);
}

gboolean quitLoop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

}  // namespace

TestHttpServer::TestHttpServer(std::string root) : TestHttpServer(Options{std::move(root), 0, {}}) {}

TestHttpServer::TestHttpServer(const Options& options) : impl_(std::make_unique<Impl>()) {
    impl_->root = options.root;
    while (impl_->root.size() > 1 && impl_->root.back() == '/') impl_->root.pop_back();
    impl_->context = g_main_context_new();
    impl_->loop = g_main_loop_new(impl_->context, FALSE);
    // The listening socket attaches to the context current at listen time.
    g_main_context_push_thread_default(impl_->context);
    impl_->server = soup_server_new(SOUP_SERVER_SERVER_HEADER, "ferrodock-test", nullptr);
    GError* error = nullptr;
    bool listening = soup_server_listen_local(impl_->server, options.port, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
    g_main_context_pop_thread_default(impl_->context);
    std::string failure;
    if (!listening) {
        failure = std::string("test server cannot listen: ") + (error ? error->message : "unknown error");
        if (error) g_error_free(error);
    } else if (!options.recordFile.empty()) {
        // Only a server that listens makes its record: one on a busy port
        // must not leave an empty record that reads as "no request came".
        impl_->record = std::fopen(options.recordFile.c_str(), "ae");
        if (!impl_->record) {
            failure = "test server cannot open its record file " + options.recordFile + ": " + std::strerror(errno);
        }
    }
    if (!failure.empty()) {
        g_object_unref(impl_->server);
        g_main_loop_unref(impl_->loop);
        g_main_context_unref(impl_->context);
        throw std::runtime_error(failure);
    }
    GSList* uris = soup_server_get_uris(impl_->server);
    if (uris) impl_->port = static_cast<int>(soup_uri_get_port(static_cast<SoupURI*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(soup_uri_free));
    soup_server_add_handler(impl_->server, nullptr, handle, impl_.get(), nullptr);
    impl_->thread = std::thread([context = impl_->context, loop = impl_->loop] {
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    });
}

TestHttpServer::~TestHttpServer() {
    // Queued on the loop's own context, so the quit cannot be lost when the
    // thread has not entered the loop yet.
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, quitLoop, impl_->loop, nullptr);
    g_source_attach(source, impl_->context);
    g_source_unref(source);
    impl_->thread.join();
    soup_server_disconnect(impl_->server);
    g_object_unref(impl_->server);
    // Streams still ticking are freed with their sources when the context goes.
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->context);
    if (impl_->record) std::fclose(impl_->record);
}

int TestHttpServer::port() const { return impl_->port; }

std::string TestHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + path;
}

std::vector<TestHttpServer::Request> TestHttpServer::requests() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requests;
}

bool TestHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->arrived.wait_for(lock, timeout, [&] { return impl_->requests.size() >= count; });
}

void TestHttpServer::releaseHeld() { impl_->released = true; }

void TestHttpServer::holdAgain() { impl_->released = false; }

}  // namespace testing
}  // namespace tmd
