// psdk_probe: what the presets library's rule book offers for one device,
// view and book, printed for people and for golden tests.
#include "ProbeOptions.h"
#include "ProbePreset.h"
#include "ProbeReport.h"

#include "AaSettingsConfigurationImpl.h"
#include "ReadingPresetsManagerInstance.h"
#include "fonts/FontManagerImpl.h"
#include "testing/ActivePresetManager.h"
#include "testing/Seams.h"

#include "pndk/core/Logger.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    using namespace psdk::presets;

    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(ProbeUsage().c_str(), stdout);
        return 0;
    }
    ProbeOptions options;
    std::string error;
    if (!ParseProbeOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "psdk_probe: %s\n%s", error.c_str(), ProbeUsage().c_str());
        return 2;
    }
    // A root that is not there would answer with the built-in defaults as
    // if they were that device's files.
    if (!options.root.empty()) {
        struct stat root;
        const bool found = ::stat(options.root.c_str(), &root) == 0;
        if (!found || !S_ISDIR(root.st_mode)) {
            const char* why = found ? "not a folder" : std::strerror(errno);
            std::fprintf(stderr, "psdk_probe: --root %s: %s\n%s", options.root.c_str(), why, ProbeUsage().c_str());
            return 2;
        }
    }
    // The report is the output; the library's own lines would only mix in.
    pndk::core::Logger::SetLogLevel(0);
    if (!options.root.empty()) {
        psdk::testing::SetDeviceRoot(options.root);
    }

    try {
        auto fonts = std::make_shared<FontManagerImpl>(options.device.device_type);
        AaSettingsConfigurationImpl ruleBook(fonts, options.device, options.book, options.view);
        const std::shared_ptr<ReadingPreset> preset = std::make_shared<ProbePreset>(options.preset);
        SetReadingPresetsManagerInstance(std::make_shared<psdk::testing::ActivePresetManager>(preset));
        const std::string report = ProbeReport(ruleBook, preset);
        SetReadingPresetsManagerInstance(nullptr);
        std::fputs(report.c_str(), stdout);
    } catch (const std::exception& e) {
        // A malformed font file under the root, for one.
        std::fprintf(stderr, "psdk_probe: %s\n", e.what());
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
