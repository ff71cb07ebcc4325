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

// Reads a command line as ConfigParser does, without acting on it: nothing
// is logged, no file is read and no bus source is set, so that a program
// can refuse a wrong command line before it writes anything. Returns true
// when every word is one of the launch options or extraGroup's, with its
// value. Otherwise returns false with `why` the text ConfigParser throws
// for it ("Command line option parsing failed." and the parser's reason; a
// word that is no option, which ConfigParser ignores, is refused the same
// way) and `usage` the option parser's help for these options. argv is left
// as it is. extraGroup may be null; otherwise it is freed here, so the
// caller must not free it. "--help" prints that help on standard output and
// ends the process with status 0, as ConfigParser's parse would. Main
// thread only, at start-up.
bool checkCommandLine(int argc, char** argv, GOptionGroup* extraGroup, std::string* why, std::string* usage);

}  // namespace wppLauncherUtils
