// vesk-cli: the device bus from the shell.
//
// Values on the command line: "i:12" is an int, "b:0aff" a blob (hash
// arrays only), "s:text" or any other text a string. Output fields are
// separated by tabs; texts escape backslash, newline, tab and carriage
// return. Commands that keep running print "ready" once they listen and stop
// on SIGINT or SIGTERM.
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "Internal.h"
#include "vesk/vesk.h"

using vesk::detail::Value;

namespace {

std::mutex g_outputMutex;

void printLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_outputMutex);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The usage on `to`; the status of a run that ends with it (0 when it was
// asked for on standard output, 2 for a wrong command line).
int usage(std::FILE* to = stderr) {
    std::fputs(
        "usage: vesk-cli [--as NAME] COMMAND ...\n"
        "  get SERVICE PROPERTY            print the property (s:TEXT or i:N)\n"
        "  set SERVICE PROPERTY VALUE      set it; prints \"status N\"\n"
        "  send EVENT [VALUE...]           send an event of NAME\n"
        "  watch PUBLISHER [EVENT...]      print events of PUBLISHER (all of them and its\n"
        "                                  announced property sets when no EVENT is given)\n"
        "  own SERVICE [PUBLISHER...]      hold SERVICE; print every property set on it and\n"
        "                                  every event of the PUBLISHERs\n"
        "  hash SERVICE PROPERTY [KEY=VALUE | +]...\n"
        "                                  set a hash-array property (\"+\" starts the next\n"
        "                                  hash); prints \"status N\" and the reply\n"
        "VALUE: i:N for an int, b:HEX for a blob (hash arrays), s:TEXT or TEXT for a string.\n"
        "The bus is the one named by VESK_BUS_ADDRESS.\n",
        to);
    return to == stdout ? 0 : 2;
}

// A wrong command line: its reason on one line, then the usage, on standard
// error. Every command checks its words this way before the bus is opened.
int refuse(const std::string& why) {
    std::fprintf(stderr, "vesk-cli: %s\n", why.c_str());
    return usage();
}

// A word as a reason shows it: an empty one as "".
std::string shown(const std::string& word) {
    return word.empty() ? std::string("\"\"") : word;
}

// Why `args`, the words after `command`, are too few or too many for the
// `names` it takes (`more`: any number may follow); empty when they fit.
std::string wrongCount(const std::string& command, const std::vector<std::string>& args,
                       const std::vector<std::string>& names, bool more = false) {
    std::string all;
    for (const std::string& name : names) {
        all += " " + name;
    }
    if (args.size() < names.size()) {
        return command + " needs" + all;
    }
    if (!more && args.size() > names.size()) {
        return "unexpected word " + shown(args[names.size()]) + " after " + command + all;
    }
    return "";
}

// `text` as a value; false with the reason in `why` when it is none.
bool parseValue(const std::string& text, Value& value, bool allowBlob, std::string& why) {
    if (text.compare(0, 2, "i:") == 0) {
        const char* digits = text.c_str() + 2;
        char* end = nullptr;
        errno = 0;
        long n = std::strtol(digits, &end, 10);
        if (*digits == '\0' || *end != '\0') {
            why = text + " is no whole number";
            return false;
        }
        if (errno != 0 || n < INT32_MIN || n > INT32_MAX) {
            why = text + " is outside the 32-bit int range";
            return false;
        }
        value.kind = Value::Kind::Int;
        value.number = static_cast<int32_t>(n);
        return true;
    }
    if (allowBlob && text.compare(0, 2, "b:") == 0) {
        std::string hex = text.substr(2);
        why = text + " is no blob (an even count of hex digits)";
        if (hex.size() % 2 != 0) {
            return false;
        }
        value.kind = Value::Kind::Blob;
        value.text.clear();
        for (size_t i = 0; i < hex.size(); i += 2) {
            char byte[3] = {hex[i], hex[i + 1], '\0'};
            char* end = nullptr;
            long b = std::strtol(byte, &end, 16);
            if (*end != '\0' || !std::isxdigit(static_cast<unsigned char>(byte[0]))) {
                return false;
            }
            value.text += static_cast<char>(b);
        }
        return true;
    }
    value.kind = Value::Kind::String;
    value.text = text.compare(0, 2, "s:") == 0 ? text.substr(2) : text;
    return true;
}
std::string eventLine(const std::string& source, const std::string& name,
                      const std::vector<Value>& params) {
    std::string line = "event\t" + vesk::detail::escapeText(source) + "\t" +
                       vesk::detail::escapeText(name);
    for (const Value& v : params) {
        line += "\t" + vesk::detail::describe(v);
    }
    return line;
}

void printSet(const std::string& property, const std::string& text) {
    printLine("set\t" + vesk::detail::escapeText(property) + "\t" + text);
}

int onEvent(VeskHandleStruct*, const char*, VeskEventStruct* event, void*) {
    std::vector<Value> params = event->params;
    printLine(eventLine(VeskGetEventSource(event), VeskGetEventName(event), params));
    return 0;
}

// Blocks until SIGINT or SIGTERM.
void waitForStop() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    int sig = 0;
    sigwait(&set, &sig);
}

// One word after "hash SERVICE PROPERTY" (the `position`th after "hash")
// as a key and its value; false with the reason in `why` when it is none.
bool parseHashEntry(const std::string& word, size_t position, std::string& key, Value& value,
                    std::string& why) {
    const size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0) {
        why = shown(word) + " is no KEY=VALUE";
        return false;
    }
    if (!g_utf8_validate(word.c_str(), static_cast<gssize>(eq), nullptr)) {
        why = "the KEY of word " + std::to_string(position) + " after hash is not UTF-8";
        return false;
    }
    key = word.substr(0, eq);
    return parseValue(word.substr(eq + 1), value, true, why);
}

// Why `args` are no words for `command`, their values included; empty when
// they are. Checked before the bus is opened, so that the commands below
// parse values that are known good.
std::string wrongWords(const std::string& command, const std::vector<std::string>& args) {
    std::string why;
    Value value;
    std::string key;
    if (command == "get") {
        return wrongCount(command, args, {"SERVICE", "PROPERTY"});
    }
    if (command == "set") {
        why = wrongCount(command, args, {"SERVICE", "PROPERTY", "VALUE"});
        if (why.empty()) {
            parseValue(args[2], value, false, why);
        }
        return why;
    }
    if (command == "send") {
        why = wrongCount(command, args, {"EVENT"}, true);
        for (size_t i = 1; i < args.size() && why.empty(); ++i) {
            parseValue(args[i], value, false, why);
        }
        return why;
    }
    if (command == "watch") {
        return wrongCount(command, args, {"PUBLISHER"}, true);
    }
    if (command == "own") {
        return wrongCount(command, args, {"SERVICE"}, true);
    }
    if (command == "hash") {
        why = wrongCount(command, args, {"SERVICE", "PROPERTY"}, true);
        for (size_t i = 2; i < args.size() && why.empty(); ++i) {
            if (args[i] != "+") {
                parseHashEntry(args[i], i + 1, key, value, why);
            }
        }
        return why;
    }
    return (command.rfind('-', 0) == 0 ? "unknown option " : "unknown command ") + shown(command);
}

int cmdGet(VeskHandleStruct* h, const std::vector<std::string>& args) {
    char* text = nullptr;
    int rc = VeskGetStringProperty(h, args[0].c_str(), args[1].c_str(), &text);
    if (rc == VESK_OK) {
        printLine("s:" + vesk::detail::escapeText(text));
        std::free(text);
        return 0;
    }
    if (rc == VESK_ERR_TYPE) {
        int number = 0;
        rc = VeskGetIntProperty(h, args[0].c_str(), args[1].c_str(), &number);
        if (rc == VESK_OK) {
            printLine("i:" + std::to_string(number));
            return 0;
        }
    }
    std::fprintf(stderr, "vesk-cli: get failed with status %d\n", rc);
    return 1;
}

int cmdSet(VeskHandleStruct* h, const std::vector<std::string>& args) {
    Value value;
    std::string ignored;
    parseValue(args[2], value, false, ignored);
    int rc = value.kind == Value::Kind::Int
                 ? VeskSetIntProperty(h, args[0].c_str(), args[1].c_str(), value.number)
                 : VeskSetStringProperty(h, args[0].c_str(), args[1].c_str(), value.text.c_str());
    printLine("status " + std::to_string(rc));
    return rc == VESK_OK ? 0 : 1;
}

int cmdSend(VeskHandleStruct* h, const std::vector<std::string>& args) {
    VeskEventStruct* event = VeskNewEvent(h, args[0].c_str());
    if (event == nullptr) {
        std::fprintf(stderr, "vesk-cli: bad event name\n");
        return 1;
    }
    for (size_t i = 1; i < args.size(); ++i) {
        Value value;
        std::string ignored;
        parseValue(args[i], value, false, ignored);
        if (value.kind == Value::Kind::Int) {
            VeskAddIntParam(event, value.number);
        } else {
            VeskAddStringParam(event, value.text.c_str());
        }
    }
    int rc = VeskSendEvent(h, event);
    VeskEventFree(event);
    if (rc != VESK_OK) {
        std::fprintf(stderr, "vesk-cli: send failed with status %d\n", rc);
        return 1;
    }
    return 0;
}

int watchAll(VeskHandleStruct* h, const std::string& publisher) {
    return vesk::detail::watchPublisher(
        h, publisher,
        [](const std::string& source, const std::string& name, const std::vector<Value>& params) {
            printLine(eventLine(source, name, params));
        },
        [publisher](const std::string& property, const std::string& text) {
            printLine("announce\t" + vesk::detail::escapeText(publisher) + "\t" +
                      vesk::detail::escapeText(property) + "\t" + text);
        });
}

int cmdWatch(VeskHandleStruct* h, const std::vector<std::string>& args) {
    int rc = VESK_OK;
    if (args.size() == 1) {
        rc = watchAll(h, args[0]);
    }
    for (size_t i = 1; i < args.size() && rc == VESK_OK; ++i) {
        rc = VeskSubscribeExt(h, args[0].c_str(), args[i].c_str(), onEvent, nullptr);
    }
    if (rc != VESK_OK) {
        std::fprintf(stderr, "vesk-cli: subscribe failed with status %d\n", rc);
        return 1;
    }
    printLine("ready");
    waitForStop();
    return 0;
}

// `publishers`: the words after SERVICE.
int cmdOwn(VeskHandleStruct* h, const std::vector<std::string>& publishers) {
    vesk::detail::setPropertyObserver(h, printSet);
    for (const std::string& publisher : publishers) {
        int rc = vesk::detail::watchPublisher(
            h, publisher,
            [](const std::string& source, const std::string& name,
               const std::vector<Value>& params) { printLine(eventLine(source, name, params)); },
            nullptr);
        if (rc != VESK_OK) {
            std::fprintf(stderr, "vesk-cli: subscribe failed with status %d\n", rc);
            return 1;
        }
    }
    printLine("ready");
    waitForStop();
    return 0;
}

int cmdHash(VeskHandleStruct* h, const std::vector<std::string>& args) {
    VeskHasharrayStruct request;
    request.hashes.emplace_back();
    for (size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "+") {
            request.hashes.emplace_back();
            continue;
        }
        std::string key;
        Value value;
        std::string ignored;
        parseHashEntry(args[i], i + 1, key, value, ignored);
        request.hashes.back().emplace_back(key, value);
    }
    VeskHasharrayStruct* reply = nullptr;
    int rc = VeskSetHasharrayProperty(h, args[0].c_str(), args[1].c_str(), &request, &reply);
    printLine("status " + std::to_string(rc));
    if (reply != nullptr) {
        for (size_t i = 0; i < reply->hashes.size(); ++i) {
            std::string line = "hash\t" + std::to_string(i);
            for (const auto& entry : reply->hashes[i]) {
                line += "\t" + vesk::detail::escapeText(entry.first) + "=" +
                        vesk::detail::describe(entry.second);
            }
            printLine(line);
        }
        VeskHasharrayFree(reply);
    }
    return rc == VESK_OK ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The signals are taken by sigwait; every thread started later inherits
    // the mask.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        return usage(stdout);
    }
    std::string as = "vesk-cli.p" + std::to_string(getpid());
    if (!args.empty() && args[0] == "--as") {
        if (args.size() == 1) {
            return refuse("--as needs NAME");
        }
        as = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) {
        return refuse("no command given");
    }
    const std::string command = args[0];
    args.erase(args.begin());
    const std::string wrong = wrongWords(command, args);
    if (!wrong.empty()) {
        return refuse(wrong);
    }
    if (command == "own") {
        as = args[0];
        args.erase(args.begin());
    }

    VeskHandleStruct* h = VeskOpen(as.c_str());
    if (h == nullptr) {
        std::fprintf(stderr, "vesk-cli: cannot open %s on the bus\n", as.c_str());
        return 1;
    }
    int rc = 0;
    if (command == "get") {
        rc = cmdGet(h, args);
    } else if (command == "set") {
        rc = cmdSet(h, args);
    } else if (command == "send") {
        rc = cmdSend(h, args);
    } else if (command == "watch") {
        rc = cmdWatch(h, args);
    } else if (command == "hash") {
        rc = cmdHash(h, args);
    } else {
        rc = cmdOwn(h, args);
    }
    VeskClose(h);
    return rc;
}
