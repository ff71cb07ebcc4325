// The launch configuration from fuzzed input: the lines before the first
// empty line are the command line (argv[0] first), the rest is the JSON
// configuration file. The target names the file itself (a last --config
// option), so that no input reads another file; it leaves out inputs that
// would end option parsing ("--") or ask for help, which prints and exits
// by design. The parser either fills the record or throws utils::Exception.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzFolder.h"
#include "PagoraUtils/Logger.h"
#include "utils/Exception.h"
#include "wppLauncherUtils/ConfigParser.h"

namespace {

std::string g_folder;
std::string g_configPath;

void removeFolder() {
    std::remove(g_configPath.c_str());
    rmdir(g_folder.c_str());
}

bool asksForHelp(const std::string& arg) {
    if (arg == "--" || arg.compare(0, 6, "--help") == 0) return true;
    // A cluster of short options: "-s?" asks for help too.
    return arg.size() > 1 && arg[0] == '-' && arg[1] != '-' && arg.find('?') != std::string::npos;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// Where a configured path may lead: as given when absolute, else under the
// application's own folder.
bool resolved(const std::string& path, const wppLauncherUtils::ConfigParser& config) {
    return startsWith(path, "/") || startsWith(path, config.appHome + "/" + config.appName + "/");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PagoraUtils::Logger::setFilePath("/dev/null");
    g_folder = MakeFuzzFolder("pagora-fuzz-launch");
    g_configPath = g_folder + "/config";
    std::atexit(removeFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    std::string config;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = input.find('\n', start);
        const std::string line = input.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end != std::string::npos && line.empty()) {
            config = input.substr(end + 1);
            break;
        }
        if (end == std::string::npos) {
            if (!line.empty()) args.push_back(line);
            break;
        }
        args.push_back(line);
        start = end + 1;
    }
    for (const std::string& arg : args) {
        // A NUL cannot be part of a real argument.
        if (asksForHelp(arg) || arg.find('\0') != std::string::npos) return -1;
    }
    args.push_back("--config=" + g_configPath);

    FILE* file = std::fopen(g_configPath.c_str(), "wb");
    FUZZ_CHECK(file != nullptr, "the configuration file can be written");
    FUZZ_CHECK(std::fwrite(config.data(), 1, config.size(), file) == config.size(), "the whole file is written");
    std::fclose(file);

    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    try {
        wppLauncherUtils::ConfigParser parsed(static_cast<int>(args.size()), argv.data(), nullptr);
        FUZZ_CHECK(resolved(parsed.polyfillsPath, parsed), "the polyfills path is resolved");
        FUZZ_CHECK(resolved(parsed.resPath, parsed), "the resource path is resolved");
        for (const std::string& plugin : parsed.plugins) {
            FUZZ_CHECK(resolved(plugin, parsed), "every plug-in path is resolved");
        }
    } catch (const utils::Exception&) {
    }
    return 0;
}
