// A prototype's "nav.json" from fuzzed input: the input is written as the
// navigation file of a prototype folder of the target's own, beside one
// small picture, and the viewer's rules open it, visit every node it names,
// tap the hot spots and fetch each node's picture, as a reader clicking
// through it would, without a display.

#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzFolder.h"
#include "Viewer.h"

namespace {

std::string g_folder;

void removeFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

// A 1x1 grey PNG, so that nodes naming "a.png" decode a picture.
const unsigned char kOnePixelPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x3a, 0x7e, 0x9b,
    0x55, 0x00, 0x00, 0x00, 0x0a, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0x0f, 0x00, 0x01,
    0x01, 0x01, 0x00, 0x1b, 0xb6, 0xee, 0x56, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae,
    0x42, 0x60, 0x82};

void writeFile(const std::string& path, const void* data, std::size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr, "a prototype file can be written");
    FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, file) == size, "the whole file is written");
    std::fclose(file);
}

void checkCurrent(ViewerState* state) {
    if (state->currentNodeName == nullptr) {
        FUZZ_CHECK(state->currentNode == nullptr, "no name, no node");
        return;
    }
    const cJSON* member =
        cJSON_IsObject(state->nodes) ? cJSON_GetObjectItemCaseSensitive(state->nodes, state->currentNodeName) : nullptr;
    FUZZ_CHECK(state->currentNode == (cJSON_IsObject(member) ? member : nullptr), "the node is the name's object");
    if (const GreyPicture* picture = viewerCurrentImage(state)) {
        FUZZ_CHECK(picture->width > 0 && picture->height > 0 && picture->pixels != nullptr, "a picture is whole");
        FUZZ_CHECK(viewerCurrentImage(state) == picture, "a node's picture is cached");
    }
}

// Taps every corner of every hot spot of the current node, and a few
// points far off, following where each leads.
void tapAround(ViewerState* state) {
    if (state->currentNode == nullptr) return;
    std::vector<std::pair<int, int>> points = {{0, 0}, {-1, -1}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MIN}};
    const cJSON* nav = cJSON_GetObjectItemCaseSensitive(state->currentNode, "nav");
    const cJSON* hotSpot = nullptr;
    if (cJSON_IsArray(nav)) {
        cJSON_ArrayForEach(hotSpot, nav) {
            const cJSON* rect = cJSON_GetObjectItemCaseSensitive(hotSpot, "rect");
            const cJSON* x = cJSON_GetObjectItemCaseSensitive(rect, "x");
            const cJSON* y = cJSON_GetObjectItemCaseSensitive(rect, "y");
            if (cJSON_IsNumber(x) && cJSON_IsNumber(y)) points.emplace_back(x->valueint, y->valueint);
            if (points.size() > 16) break;
        }
    }
    for (const auto& point : points) {
        if (viewerTap(state, 1, point.first, point.second)) {
            checkCurrent(state);
            if (state->currentNode == nullptr) return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_folder = MakeFuzzFolder("pagora-fuzz-mockreel");
    std::atexit(removeFolder);
    writeFile(g_folder + "/a.png", kOnePixelPng, sizeof kOnePixelPng);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    writeFile(g_folder + "/nav.json", data, size);

    ViewerState state;
    viewerInit(&state);
    viewerOpenPrototype(&state, g_folder.c_str());
    FUZZ_CHECK(!state.slidesMode, "a folder with a navigation file is a graph");
    checkCurrent(&state);
    tapAround(&state);
    FUZZ_CHECK(viewerScroll(&state, ScrollDirection::Down) == ScrollOutcome::Nothing, "a graph does not page");

    // Every node by name, then back one step.
    std::vector<std::string> names;
    const cJSON* node = nullptr;
    if (cJSON_IsObject(state.nodes)) {
        cJSON_ArrayForEach(node, state.nodes) {
            // "@Previous" is no name but the step back, tried below.
            if (node->string != nullptr && std::strcmp(node->string, "@Previous") != 0 && names.size() < 32) {
                names.emplace_back(node->string);
            }
        }
    }
    for (const std::string& name : names) {
        const bool moved = viewerNavigate(&state, name.c_str());
        FUZZ_CHECK(moved == !name.empty(), "a named node can be visited");
        if (moved) FUZZ_CHECK(std::strcmp(state.currentNodeName, name.c_str()) == 0, "the visit lands on the name");
        checkCurrent(&state);
        tapAround(&state);
    }
    if (state.previousNodeName != nullptr) {
        const std::string previous = state.previousNodeName;
        FUZZ_CHECK(viewerNavigate(&state, "@Previous"), "a step back is taken");
        FUZZ_CHECK(previous == state.currentNodeName, "the step back lands where the viewer was");
        FUZZ_CHECK(state.previousNodeName == nullptr, "only one step back is kept");
        checkCurrent(&state);
    }
    viewerRelease(&state);
    return 0;
}
