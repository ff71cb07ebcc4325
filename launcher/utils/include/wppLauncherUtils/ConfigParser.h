#pragma once

#include <string>
#include <vector>

#include <glib.h>

namespace wppLauncherUtils {

// Launch configuration of one JS application: its command line and its JSON
// configuration file folded into one record. Callers read the members
// directly; every member is filled before the constructor returns.
class ConfigParser {
public:
    // Throws utils::Exception when the options, the name or the
    // configuration file are unusable. extraGroup may be null; otherwise it
    // is parsed with the main options and freed here, so the caller must not
    // free it. Sets the process's default device-bus source to
    // "com.tamsel." + appName.
    ConfigParser(int argc, char** argv, GOptionGroup* extraGroup);

    std::string appHome;
    std::string appName;
    std::string configPath;
    std::string javascriptPath;
    std::string polyfillsPath;
    std::string resPath;
    std::vector<std::string> plugins;
    bool stackdumpd = false;
    bool appmgrd = false;
    bool pmond = false;
};

}  // namespace wppLauncherUtils
