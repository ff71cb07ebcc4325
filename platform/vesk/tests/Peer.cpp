// The other process of the bus tests: holds the service named by argv[1] and
// serves it until its stdin closes.
//   string property "mode": stored; the value "reject" is refused with 12
//   string property "fire": sends the event "fired" with the parameters
//       1, the value, -5, "" (int, text, int, text)
//   hash-array property "echo": replies with one hash holding "name" (text),
//       "count" + 1 (int), "size" (the length of the blob "data"), "absent"
//       (the code of a read of a key that is not there); the status is the
//       request's int "status", else 0
// Prints "ready" once everything is registered.
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "vesk/vesk.h"

namespace {

int onMode(VeskHandleStruct*, const char*, const char* value, void*) {
    return std::strcmp(value, "reject") == 0 ? 12 : 0;
}

int onFire(VeskHandleStruct* handle, const char*, const char* value, void*) {
    VeskEventStruct* event = VeskNewEvent(handle, "fired");
    VeskAddIntParam(event, 1);
    VeskAddStringParam(event, value);
    VeskAddIntParam(event, -5);
    VeskAddStringParam(event, "");
    int rc = VeskSendEvent(handle, event);
    VeskEventFree(event);
    return rc;
}

int onEcho(VeskHandleStruct*, const char*, VeskHasharrayStruct* input,
           VeskHasharrayStruct* output, void*) {
    if (VeskHasharrayGetHashCount(input) == 0) {
        return 5;
    }
    const char* name = "";
    VeskHasharrayGetString(input, 0, "name", &name);
    int count = 0;
    VeskHasharrayGetInt(input, 0, "count", &count);
    const void* data = nullptr;
    size_t size = 0;
    VeskHasharrayGetBlob(input, 0, "data", &data, &size);
    const char* nothing = nullptr;
    int absent = VeskHasharrayGetString(input, 0, "no such key", &nothing);
    int index = -1;
    VeskHasharrayAddHash(output, &index);
    VeskHasharrayPutString(output, index, "name", name);
    VeskHasharrayPutInt(output, index, "count", count + 1);
    VeskHasharrayPutInt(output, index, "size", static_cast<int>(size));
    VeskHasharrayPutInt(output, index, "absent", absent);
    int status = 0;
    VeskHasharrayGetInt(input, 0, "status", &status);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vesk_test_peer SERVICE\n");
        return 2;
    }
    VeskHandleStruct* handle = VeskOpen(argv[1]);
    if (handle == nullptr) {
        std::printf("taken\n");
        return 3;
    }
    if (VeskRegisterStringProperty(handle, "mode", nullptr, onMode, nullptr) != 0 ||
        VeskRegisterStringProperty(handle, "fire", nullptr, onFire, nullptr) != 0 ||
        VeskRegisterHasharrayProperty(handle, "echo", onEcho, nullptr) != 0) {
        std::printf("failed\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    VeskClose(handle);
    return 0;
}
