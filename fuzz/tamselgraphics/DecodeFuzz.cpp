// Image bytes from fuzzed input, written to a file of the target's own and
// handed to both grey decoders, as the prototype viewer hands them every
// file of a folder. Either a decoder gives a whole grey picture within the
// side limit, or it fails leaving every out-value as it was.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzCheck.h"
#include "FuzzFolder.h"
#include "tamselgraphics/tamselgraphics.h"

namespace {

std::string g_folder;
std::string g_imagePath;

void removeFolder() {
    std::remove(g_imagePath.c_str());
    rmdir(g_folder.c_str());
}

using Decoder = int (*)(const char*, int, unsigned char**, int*, int*, int*);

void decode(Decoder decoder) {
    unsigned char sentinel = 0;
    unsigned char* pixels = &sentinel;
    int width = -7;
    int height = -7;
    int bits = -7;
    if (decoder(g_imagePath.c_str(), 0, &pixels, &width, &height, &bits) != 1) {
        FUZZ_CHECK(pixels == &sentinel && width == -7 && height == -7 && bits == -7,
                   "a failed decode leaves the out-values");
        return;
    }
    FUZZ_CHECK(bits == 8, "the picture is 8-bit grey");
    FUZZ_CHECK(width > 0 && height > 0 && width <= TAMSEL_MAX_IMAGE_SIDE && height <= TAMSEL_MAX_IMAGE_SIDE,
               "the sides are within the limit");
    FUZZ_CHECK(pixels != nullptr && pixels != &sentinel, "the pixels are given");
    std::free(pixels);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_folder = MakeFuzzFolder("pagora-fuzz-tamsel");
    g_imagePath = g_folder + "/screen";
    std::atexit(removeFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FILE* file = std::fopen(g_imagePath.c_str(), "wb");
    FUZZ_CHECK(file != nullptr, "the image file can be written");
    FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, file) == size, "the whole file is written");
    std::fclose(file);
    decode(tamsel_decode_png_grey);
    decode(tamsel_decode_jpeg_grey);
    return 0;
}
