// Another process on the device bus, for the wrapper's tests:
//   hash SERVICE PROPERTY WANTED-KEYS [KEY=VALUE ...]  sets a hash-array property
//       with one request hash and prints "status N", "hashes N" and, for each
//       reply hash and wanted key (comma-separated), "I KEY=VALUE" or "I KEY absent"
//   send PUBLISHER EVENT [i:NUMBER | s:TEXT ...] [+ EVENT ...]
//                                                        sends the events, in order, as PUBLISHER
//   set SERVICE PROPERTY VALUE                           sets a string property
// Exit status 0 when the bus call returned 0.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "vesk/vesk.h"

namespace {

// The name may still be held by a process that is shutting down.
VeskHandleStruct* openWithRetry(const std::string& service) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (VeskHandleStruct* handle = VeskOpen(service.c_str())) {
            return handle;
        }
        usleep(50 * 1000);
    }
    fprintf(stderr, "cannot open %s\n", service.c_str());
    return nullptr;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (start <= text.size()) {
        const std::string::size_type end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return parts;
}

int hash(int argc, char** argv) {
    if (argc < 5) {
        return 2;
    }
    VeskHandleStruct* handle = openWithRetry("com.tamsel.wirrowpeer" + std::to_string(getpid()));
    if (handle == nullptr) {
        return 3;
    }
    VeskHasharrayStruct* input = VeskHasharrayNew();
    int index = -1;
    VeskHasharrayAddHash(input, &index);
    for (int i = 5; i < argc; ++i) {
        const char* eq = strchr(argv[i], '=');
        if (eq == nullptr) {
            return 2;
        }
        const std::string key(argv[i], static_cast<size_t>(eq - argv[i]));
        VeskHasharrayPutString(input, index, key.c_str(), eq + 1);
    }
    VeskHasharrayStruct* reply = nullptr;
    const int status = VeskSetHasharrayProperty(handle, argv[2], argv[3], input, &reply);
    printf("status %d\n", status);
    const int count = VeskHasharrayGetHashCount(reply);
    printf("hashes %d\n", count);
    for (int i = 0; i < count; ++i) {
        for (const std::string& key : split(argv[4], ',')) {
            const char* value = nullptr;
            if (VeskHasharrayGetString(reply, i, key.c_str(), &value) == 0 && value != nullptr) {
                printf("%d %s=%s\n", i, key.c_str(), value);
            } else {
                printf("%d %s absent\n", i, key.c_str());
            }
        }
    }
    if (reply != nullptr) {
        VeskHasharrayFree(reply);
    }
    VeskHasharrayFree(input);
    VeskClose(handle);
    return status == 0 ? 0 : 1;
}

int send(int argc, char** argv) {
    if (argc < 4) {
        return 2;
    }
    VeskHandleStruct* handle = openWithRetry(argv[2]);
    if (handle == nullptr) {
        return 3;
    }
    int status = 0;
    for (int i = 3; i < argc && status == 0; ++i) {
        VeskEventStruct* event = VeskNewEvent(handle, argv[i]);
        for (++i; i < argc && strcmp(argv[i], "+") != 0; ++i) {
            if (strncmp(argv[i], "i:", 2) == 0) {
                VeskAddIntParam(event, atoi(argv[i] + 2));
            } else if (strncmp(argv[i], "s:", 2) == 0) {
                VeskAddStringParam(event, argv[i] + 2);
            } else {
                return 2;
            }
        }
        status = VeskSendEvent(handle, event);
        VeskEventFree(event);
    }
    VeskClose(handle);
    return status == 0 ? 0 : 1;
}

int set(int argc, char** argv) {
    if (argc != 5) {
        return 2;
    }
    VeskHandleStruct* handle = openWithRetry("com.tamsel.wirrowpeer" + std::to_string(getpid()));
    if (handle == nullptr) {
        return 3;
    }
    const int status = VeskSetStringProperty(handle, argv[2], argv[3], argv[4]);
    printf("status %d\n", status);
    VeskClose(handle);
    return status == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "hash") {
        return hash(argc, argv);
    }
    if (command == "send") {
        return send(argc, argv);
    }
    if (command == "set") {
        return set(argc, argv);
    }
    fprintf(stderr, "usage: %s hash|send|set ...\n", argv[0]);
    return 2;
}
