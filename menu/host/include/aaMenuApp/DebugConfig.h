#pragma once

#include <memory>
#include <string>

namespace wppLauncherUtils {
class ConfigParser;
}

namespace aaMenuApp {

// The menu's command-line options together with the launch configuration
// parsed from the same command line. A plain holder: not thread-safe, filled
// once on the main thread and only read afterwards.
class DebugConfig {
public:
    // No parser; the flags at their defaults.
    DebugConfig();
    ~DebugConfig();
    DebugConfig(const DebugConfig&) = delete;
    DebugConfig& operator=(const DebugConfig&) = delete;

    // Parses the menu's options ("remove-deprecated", "log-sdk") with the
    // launcher's options and reads the configuration file. Throws
    // utils::Exception with the parser's text on a bad option, name or
    // configuration file. argv may be rearranged by the option parser.
    static std::unique_ptr<DebugConfig> createNewInstance(int argc, char** argv);

    // Whether createNewInstance would take the command line's options, asked
    // before anything is written: false, with the parser's text in `why`
    // and the options' help in `usage`, for a bad option and for a word
    // that is no option. Reads no file and logs nothing; argv stays as it
    // is. "--help" prints the help and ends the process with status 0.
    static bool checkCommandLine(int argc, char** argv, std::string* why, std::string* usage);

    // The owned parser; null in a default-constructed holder.
    wppLauncherUtils::ConfigParser* getConfigParser() const;

    std::unique_ptr<wppLauncherUtils::ConfigParser> configParser;
    // Set by "remove-deprecated"; recorded only.
    bool removeDeprecated = false;
    // Whether every presets-library call is logged; "log-sdk" turns it off.
    bool logEachSdkCall = true;
};

}  // namespace aaMenuApp
