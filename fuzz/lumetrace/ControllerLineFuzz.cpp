// Kernel-log text from fuzzed input: the input is one read of the log,
// split into lines and observed as the kernel-log thread does, with the
// console line going nowhere and recording on, so that every accepted
// controller line becomes a record (a send line with a region gets a small
// blank snapshot), and the report page is built over the records, which
// lays the parsed regions over the thumbnails. Each line is also parsed on
// its own and held to the parser's promises.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "lumetrace/ControllerLog.h"
#include "lumetrace/ObserverState.h"
#include "lumetrace/ReportPage.h"

namespace {

unsigned char* blankSnapshot(int* width, int* height) {
    *width = 16;
    *height = 12;
    auto* pixels = static_cast<unsigned char*>(std::malloc(16 * 12));
    if (pixels) std::memset(pixels, 0xff, 16 * 12);
    return pixels;
}

ObserverState g_state;
const char kPrefix[] = "mxc_epdc_fb: ";

void checkLine(const char* text) {
    ControllerLine line;
    if (!parseControllerLine(text, &line)) return;
    FUZZ_CHECK(text[0] == '[', "an accepted line starts with [");
    FUZZ_CHECK(line.marker >= 1, "the marker is at least 1");
    FUZZ_CHECK(line.message > text && line.message <= text + std::strlen(text), "the message lies in the text");
    FUZZ_CHECK(std::strncmp(line.message - 2, "] ", 2) == 0, "the message follows the first \"] \"");
    FUZZ_CHECK(line.kind == kEventEpdcStart || line.kind == kEventEpdcSend || line.kind == kEventEpdcEnd,
               "the kind is a controller event");
    FUZZ_CHECK(std::memchr(line.waveform, '\0', sizeof line.waveform) != nullptr, "the waveform is terminated");
    FUZZ_CHECK(line.kind == kEventEpdcSend || (!line.hasRegion && line.waveform[0] == '\0'),
               "only send lines carry a region or a waveform");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    initObserverState(&g_state);
    g_state.console = std::fopen("/dev/null", "w");
    FUZZ_CHECK(g_state.console != nullptr, "the console can be opened");
    g_state.recording = true;
    g_state.maxLength = 4;
    g_state.capture = blankSnapshot;
    g_state.captureFast = blankSnapshot;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A read of the log is NUL-terminated by the reader.
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    const std::string whole(text.data());
    for (std::size_t at = 0; at <= whole.size();) {
        std::size_t end = whole.find('\n', at);
        if (end == std::string::npos) end = whole.size();
        const std::string line = whole.substr(at, end - at);
        const std::size_t found = line.find(kPrefix);
        if (found != std::string::npos) checkLine(line.c_str() + found + std::strlen(kPrefix));
        at = end + 1;
    }

    observeKernelLogText(&g_state, text.data());
    FUZZ_CHECK(static_cast<int>(g_queue_get_length(&g_state.events)) <= g_state.maxLength, "the list stays bounded");
    const std::string page = buildReportPage(&g_state.events, ReportOptions{g_state.maxLength, false});
    FUZZ_CHECK(page.find("</html>") != std::string::npos, "the page is whole");
    clearObservedEvents(&g_state);
    return 0;
}
