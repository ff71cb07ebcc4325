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
// an unknown option, a value that is missing or malformed, or a required
// option (--device, --dpi, --scale, --view, --book) not given.
bool ParseProbeOptions(int argc, const char* const* argv, ProbeOptions& options, std::string& error);

// The usage text, ending in a newline.
std::string ProbeUsage();

} // namespace presets
} // namespace psdk
