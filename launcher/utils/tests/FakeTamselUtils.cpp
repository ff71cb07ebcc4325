// A stand-in for the device daemon utility library that records how it is
// called, so the guard's hand-over of path and check result can be seen.
#include <stdio.h>
#include <stdlib.h>

namespace {

void record(const char* what, const char* path, int value) {
    const char* log = getenv("STAVELY_FAKE_LOG");
    if (log == nullptr) {
        return;
    }
    FILE* out = fopen(log, "a");
    if (out == nullptr) {
        return;
    }
    fprintf(out, "%s %s %d\n", what, path, value);
    fclose(out);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int tamsel_daemon_checksingleton(const char* pidfile) {
    const char* text = getenv("STAVELY_FAKE_CHECK");
    const int result = text != nullptr ? atoi(text) : 0;
    record("check", pidfile, result);
    return result;
}

#ifndef FAKE_WITHOUT_CLEAN
extern "C" __attribute__((visibility("default"))) void tamsel_daemon_cleansingleton(const char* pidfile,
                                                                                     int checkResult) {
    record("clean", pidfile, checkResult);
}
#endif
