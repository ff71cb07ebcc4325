#pragma once

#include "ProbePreset.h"

#include "psdk/presets/Contexts.h"

#include <string>

// The command line of psdk_probe.
namespace psdk {
namespace presets {

struct ProbeOptions {
    DeviceContext device;
    BookContext book;
    ViewContext view;
    ProbePresetValues preset;
    std::string root; // "" keeps the compile-time device root
};

// Reads argv[1..argc-1] into `options`. False, with `error` saying why, for
// an unknown option, a value that is missing or malformed (whole numbers are
// decimal int32; the book's flags a bit set of 32 bits, decimal or 0x hex,
// never negative; the others finite floats) or outside the range its context
// allows (a device type of 0-4, a density from 1 dpi, a scale and a font size
// above 0, view sides from 1 pixel or -1, an orientation of 0-6, a book
// format of 0-8 and content type of 0-11, margins from 0), or a required
// option (--device, --dpi, --scale, --view, --book) not given. A refused
// value's error ends in its reason, in brackets.
bool ParseProbeOptions(int argc, const char* const* argv, ProbeOptions& options, std::string& error);

// The usage text, ending in a newline.
std::string ProbeUsage();

} // namespace presets
} // namespace psdk
