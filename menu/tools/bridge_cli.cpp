// bridge_cli: the settings menu's bridge without the menu host, for tests
// and for trying the settings model from the shell.
//
//   bridge_cli --cache DIR --context FILE [--change TYPE=VALUE]...
//              [--reader-font-size N] [--migrate FILE] [--no-call-log]
//
// DIR is the presets library's cache folder (made when missing) and ends in
// "/var/local/wpp": the library derives every fixed path from the root above
// it. FILE is a book-open document as the reader caches it. The tool opens
// that book, applies each screen change (TYPE a setting name such as
// FONT_SIZE or its number, VALUE the screen value), then the reader's
// font-size request (a preset index) and the migration document, and shuts
// the bridge down, which delivers every queued value for the reader.
//
// One line per item on standard output:
//   report <json>       the values for the reader from the book open
//   init <json>         the screens' initial data
//   ui <key> <json>     data the bridge sends the screens
//   reader <json>       settings the bridge sends the reader
//   migrate true|false  the migration's result
// The reader's lines come from the bridge's worker thread, so they may fall
// between the others; every one has arrived when the tool ends. The
// bridge's log goes to standard error. --help: the usage on standard
// output, exit 0. Bad arguments: what is wrong and the usage on standard
// error, exit 2; a failure: its text on standard error, exit 1. Both FILEs
// are read and parsed before DIR is made: one that is missing, no regular
// file, unreadable or no JSON is named with its reason, and nothing is made
// or printed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "aaMenuApp/AaMenuBridge.h"
#include "aaMenuApp/AaMenuBridgeCallbackInterface.h"
#include "aaMenuApp/HostHooks.h"
#include "aaMenuApp/testing/TestHostHooks.h"
#include "psdk/presets/AaSettingTypes.h"
#include "testing/Seams.h"
#include "utils/json/JsonContainer.h"

namespace {

using utils::json::JsonContainer;

const char kUsage[] =
    "usage: bridge_cli --cache DIR --context FILE [--change TYPE=VALUE]... [--reader-font-size N]\n"
    "                  [--migrate FILE] [--no-call-log]\n"
    "DIR ends in /var/local/wpp; TYPE is a setting name (FONT_SIZE) or number, VALUE a screen value\n";

const std::string kCacheTail = "/var/local/wpp";

struct Options {
    std::string cache;
    std::string context;
    std::vector<std::pair<long long, long long>> changes;
    bool readerFontSizeGiven = false;
    int readerFontSize = 0;
    std::string migrate;
    bool callLog = true;
};

// The whole text must be one decimal number.
bool parseNumber(const std::string& text, long long& out)
{
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') {
        return false;
    }
    out = value;
    return true;
}

bool parseChange(const std::string& text, std::pair<long long, long long>& out)
{
    const auto equals = text.find('=');
    if (equals == std::string::npos) {
        return false;
    }
    const std::string type = text.substr(0, equals);
    psdk::presets::AaSettingType named;
    if (psdk::presets::AaSettingTypeFromString(type, named)) {
        out.first = static_cast<long long>(named);
    } else if (!parseNumber(type, out.first)) {
        return false;
    }
    return parseNumber(text.substr(equals + 1), out.second);
}

// False on anything the usage does not allow, after naming it.
bool parseArguments(int argc, char** argv, Options& options)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t index = 0; index < args.size(); ++index) {
        const std::string& option = args[index];
        if (option == "--no-call-log") {
            options.callLog = false;
            continue;
        }
        if (option != "--cache" && option != "--context" && option != "--migrate" && option != "--change" &&
            option != "--reader-font-size") {
            std::fprintf(stderr, "bridge_cli: unknown option %s\n", option.c_str());
            return false;
        }
        if (index + 1 >= args.size()) {
            std::fprintf(stderr, "bridge_cli: %s needs a value\n", option.c_str());
            return false;
        }
        const std::string& value = args[++index];
        if (option == "--cache") {
            options.cache = value;
        } else if (option == "--context") {
            options.context = value;
        } else if (option == "--migrate") {
            options.migrate = value;
        } else if (option == "--change") {
            std::pair<long long, long long> change;
            if (!parseChange(value, change)) {
                std::fprintf(stderr, "bridge_cli: --change %s is not TYPE=VALUE\n", value.c_str());
                return false;
            }
            options.changes.push_back(change);
        } else { // --reader-font-size
            long long size = 0;
            if (!parseNumber(value, size) || size < INT32_MIN || size > INT32_MAX) {
                std::fprintf(stderr, "bridge_cli: --reader-font-size %s is not a number\n", value.c_str());
                return false;
            }
            options.readerFontSizeGiven = true;
            options.readerFontSize = static_cast<int>(size);
        }
    }
    if (options.cache.empty() || options.context.empty()) {
        std::fprintf(stderr, "bridge_cli: --cache and --context are required\n");
        return false;
    }
    while (options.cache.size() > 1 && options.cache.back() == '/') {
        options.cache.pop_back();
    }
    if (options.cache.size() < kCacheTail.size() ||
        options.cache.compare(options.cache.size() - kCacheTail.size(), kCacheTail.size(), kCacheTail) != 0) {
        std::fprintf(stderr, "bridge_cli: --cache %s does not end in %s\n", options.cache.c_str(), kCacheTail.c_str());
        return false;
    }
    return true;
}

// The menu host's part, printed. The reader's lines come from the bridge's
// worker thread, so every line is written whole under one lock.
class PrintingHost : public aaMenuApp::AaMenuBridgeCallbackInterface {
public:
    void onDataChangedToUI(const char* key, JsonContainer&& data) override
    {
        print(std::string("ui ") + key + " " + data.toJson());
    }
    void onAaSettingChangedToJava(JsonContainer&& params) override { print("reader " + params.toJson()); }

    void print(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::cout << line << std::endl;
    }

private:
    std::mutex mutex_;
};

// A file the tool reads, as it will read it; `why` says what is wrong with
// it when it cannot be used.
struct ReadDocument {
    JsonContainer document;
    std::string why;
};

// Reads and parses `path` whole. A folder, a pipe or a device is refused
// without being read: opening a pipe's reading end would wait for a writer.
ReadDocument readDocument(const std::string& path)
{
    ReadDocument read;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        read.why = "cannot read " + path + ": " + std::strerror(errno);
        return read;
    }
    struct stat status {};
    std::string wrong;
    if (::fstat(fd, &status) != 0) {
        wrong = std::strerror(errno);
    } else if (S_ISDIR(status.st_mode)) {
        wrong = std::strerror(EISDIR);
    } else if (!S_ISREG(status.st_mode)) {
        wrong = "not a regular file";
    }
    if (!wrong.empty()) {
        read.why = "cannot read " + path + ": " + wrong;
        ::close(fd);
        return read;
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            read.why = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return read;
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    try {
        read.document = JsonContainer::parseJson(text);
    } catch (const std::exception&) {
        // The parser's own message repeats the whole text.
        read.why = path + " is not JSON";
    }
    return read;
}

int run(const Options& options, PrintingHost& host)
{
    // Every file is read first, so that one that cannot be used is named
    // and nothing is made or printed for a run that could not finish.
    ReadDocument context = readDocument(options.context);
    if (!context.why.empty()) {
        throw std::runtime_error(context.why);
    }
    ReadDocument migration;
    if (!options.migrate.empty()) {
        migration = readDocument(options.migrate);
        if (!migration.why.empty()) {
            throw std::runtime_error(migration.why);
        }
    }
    std::error_code failed;
    std::filesystem::create_directories(options.cache, failed);
    if (failed) {
        throw std::runtime_error("cannot make " + options.cache + ": " + failed.message());
    }
    psdk::testing::SetDeviceRoot(options.cache.substr(0, options.cache.size() - kCacheTail.size()));
    aaMenuApp::testing::setLogEachSDKCall(options.callLog);
    aaMenuApp::testing::setCachedContextFile(options.context);


    auto bridge = std::make_shared<aaMenuApp::AaMenuBridge>(&host);
    try {
        host.print("report " + bridge->onBookOpen(context.document).toJson());
        host.print("init " + bridge->getInitData().toJson());
        for (const auto& change : options.changes) {
            bridge->changeSetting(change.first, change.second);
        }
        if (options.readerFontSizeGiven) {
            bridge->onJavaFontSizeChangeRequest(options.readerFontSize);
        }
        if (!options.migrate.empty()) {
            const bool migrated = bridge->migrateSettings(migration.document);
            host.print(std::string("migrate ") + (migrated ? "true" : "false"));
        }
    } catch (...) {
        // The library's stores are closed properly whatever failed.
        bridge->prepareForShutdown();
        throw;
    }
    bridge->prepareForShutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Options options;
    if (!parseArguments(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    PrintingHost host;
    try {
        return run(options, host);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bridge_cli: %s\n", error.what());
        return 1;
    }
}
