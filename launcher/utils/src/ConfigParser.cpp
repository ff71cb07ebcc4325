#include "wppLauncherUtils/ConfigParser.h"
#include "wppLauncherUtils/RegularFile.h"

#include <exception>

#include "PagoraIpc/VeskWrapper.h"
#include "PagoraUtils/Logger.h"
#include "utils/Exception.h"
#include "utils/json/JsonContainer.h"

namespace wppLauncherUtils {

namespace {

const char* const kTag = "ConfigParser";
const char* const kLauncherName = "Corvane";
constexpr int kCriticalLevel = 10;
constexpr int kInfoLevel = 2;

void critical(const std::string& message, int line) {
    PagoraUtils::Logger::logCritical(message, kTag, line, kCriticalLevel);
}

void info(const std::string& message, int line) {
    PagoraUtils::Logger::logInfo(message, kTag, line, kInfoLevel);
}

// Owns what the option parser hands back, so every exit path, thrown or not,
// frees the parsed strings and the context (and with it the extra group).
struct ParsedOptions {
    gchar* home = nullptr;
    gchar* name = nullptr;
    gchar* jsFile = nullptr;
    gchar* config = nullptr;
    gboolean skipConfig = FALSE;
    GOptionContext* context = nullptr;

    ParsedOptions() = default;
    ParsedOptions(const ParsedOptions&) = delete;
    ParsedOptions& operator=(const ParsedOptions&) = delete;
    ~ParsedOptions() {
        g_free(home);
        g_free(name);
        g_free(jsFile);
        g_free(config);
        if (context != nullptr) {
            g_option_context_free(context);
        }
    }
};

// The option context of the launch options, filling `options`, with
// `extraGroup` (owned by the context from here on) when it is not null.
void makeContext(ParsedOptions& options, GOptionGroup* extraGroup) {
    options.context = g_option_context_new("");
    if (extraGroup != nullptr) {
        // The context owns the group from here on, also when parsing fails.
        g_option_context_add_group(options.context, extraGroup);
    }
    const GOptionEntry entries[] = {
        {"home", 'h', 0, G_OPTION_ARG_STRING, &options.home,
         "Custom path of the home folder, default path is /app", nullptr},
        {"name", 'n', 0, G_OPTION_ARG_STRING, &options.name,
         "Custom name of the app, default name is what provided in argv[0], needs to be different with Corvane",
         nullptr},
        {"js-file", 'j', 0, G_OPTION_ARG_STRING, &options.jsFile,
         "Custom JS file path, should only be used for debugging simple JS files", nullptr},
        {"config", 'c', 0, G_OPTION_ARG_STRING, &options.config,
         "Custom path of the config file, default path is /<APP HOME>/<APP NAME>/config", nullptr},
        {"skip-config", 's', 0, G_OPTION_ARG_NONE, &options.skipConfig,
         "Skip load the config file, using everything as default", nullptr},
        {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
    };
    g_option_context_add_main_entries(options.context, entries, nullptr);
}

// Parses the command line into `options`; false with the text a failed
// parse is reported with.
bool parse(ParsedOptions& options, int& argc, char**& argv, std::string* why) {
    GError* error = nullptr;
    if (g_option_context_parse(options.context, &argc, &argv, &error)) {
        return true;
    }
    std::string reason = (error != nullptr && error->message != nullptr) ? error->message : "";
    g_clear_error(&error);
    *why = "Command line option parsing failed." + reason;
    return false;
}

std::string resolvePath(const std::string& home, const std::string& name, const std::string& path) {
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    return home + "/" + name + "/" + path;
}

}  // namespace

ConfigParser::ConfigParser(int argc, char** argv, GOptionGroup* extraGroup) {
    critical(std::string("Build at ") + __DATE__ + " " + __TIME__, __LINE__);

    ParsedOptions options;
    makeContext(options, extraGroup);
    std::string failure;
    if (!parse(options, argc, argv, &failure)) {
        throw utils::Exception(failure);
    }

    if (options.name != nullptr) {
        appName = options.name;
        critical("Set custom app name to " + appName, __LINE__);
    } else {
        // A process may be started with an empty argument vector.
        const std::string program = (argc > 0 && argv != nullptr && argv[0] != nullptr) ? argv[0] : "";
        const std::string::size_type slash = program.rfind('/');
        appName = slash == std::string::npos ? program : program.substr(slash + 1);
    }
    info("New config updated: " + appName, __LINE__);

    if (appName == kLauncherName) {
        throw utils::Exception("Please create a symlink before run this application.");
    }

    if (options.home != nullptr) {
        appHome = options.home;
        critical("Set custom app home to " + appHome, __LINE__);
    } else {
        appHome = "/app";
    }
    info("New config updated: " + appHome, __LINE__);

    if (options.config != nullptr) {
        configPath = options.config;
        critical("Set custom config file path: " + configPath, __LINE__);
    } else {
        configPath = appHome + "/" + appName + "/config";
    }
    info("New config updated: " + configPath, __LINE__);

    utils::json::JsonContainer document;
    if (!options.skipConfig) {
        try {
            // A missing or unreadable file reads as empty text, which does not
            // parse; so does one that is not a regular file within the cap,
            // which is never waited on or read without end.
            std::string text;
            std::string why;
            if (!readRegularFile(configPath, kMaxConfigBytes, &text, &why)) {
                critical("Config file " + configPath + " not read: " + why, __LINE__);
            }
            document = utils::json::JsonContainer::parseJson(text);
        } catch (const std::exception&) {
            throw utils::Exception("Something wrong when parsing config file: " + configPath);
        }
    }

    auto readFlag = [&document](const char* key) {
        if (!document.isValue()) {
            return false;
        }
        utils::json::JsonContainer value = document[key];
        return value.isValue() && value.getValue<bool>();
    };
    stackdumpd = readFlag("stackdumpd");
    appmgrd = readFlag("appmgrd");
    pmond = readFlag("pmond");
    info(std::string("Flags updated to stackdumpd:") + (stackdumpd ? "1" : "0") + " appmgrd:" + (appmgrd ? "1" : "0") +
             " pmond:" + (pmond ? "1" : "0"),
         __LINE__);

    auto readPath = [&](const char* key, const std::string& fallback) {
        std::string text = fallback;
        if (document.isValue()) {
            utils::json::JsonContainer value = document[key];
            if (value.isValue()) {
                text = value.getValue<std::string>();
            }
        }
        std::string resolved = resolvePath(appHome, appName, text);
        info("New path updated to: " + resolved, __LINE__);
        return resolved;
    };
    polyfillsPath = readPath("polyfills", appHome + "/js");
    javascriptPath = readPath("javascript", "js/" + appName + ".js");
    resPath = readPath("res", "res");

    if (options.jsFile != nullptr) {
        javascriptPath = options.jsFile;
        critical("Custom JS File path provided, load from :" + javascriptPath, __LINE__);
    }

    if (document.isValue()) {
        utils::json::JsonContainer list = document["plugins"];
        if (list.isValue() && list.size() > 0) {
            std::vector<std::string> resolved;
            for (const std::string& entry : list.getValuesToVector<std::string>()) {
                resolved.push_back(resolvePath(appHome, appName, entry));
            }
            plugins = std::move(resolved);
        }
    }

    PagoraIpc::VeskWrapper::setDefaultSource("com.tamsel." + appName);
}

bool checkCommandLine(int argc, char** argv, GOptionGroup* extraGroup, std::string* why, std::string* usage) {
    ParsedOptions options;
    makeContext(options, extraGroup);
    // The parser rearranges the array it is given; the caller's stays as it
    // is for the parse that acts on it.
    std::vector<char*> words(argv, argv + argc);
    words.push_back(nullptr);
    char** copy = words.data();
    bool accepted = parse(options, argc, copy, why);
    // What the parser leaves are the words that are no option: no launched
    // program takes one, and ConfigParser would pass over it in silence.
    if (accepted && argc > 1) {
        *why = std::string("Command line option parsing failed.Unexpected argument ") + copy[1];
        accepted = false;
    }
    if (!accepted) {
        gchar* help = g_option_context_get_help(options.context, FALSE, nullptr);
        *usage = help != nullptr ? help : "";
        g_free(help);
    }
    return accepted;
}

}  // namespace wppLauncherUtils
