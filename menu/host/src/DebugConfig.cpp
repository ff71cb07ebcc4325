#include "aaMenuApp/DebugConfig.h"

#include <glib.h>

#include "wppLauncherUtils/ConfigParser.h"

namespace aaMenuApp {

namespace {

// The menu's own option group; GLib writes into `removeDeprecated` and
// `logSdk` while a parser parses. The entries are copied into the group,
// the storage is not.
GOptionGroup* newMenuGroup(gboolean* removeDeprecated, gboolean* logSdk) {
    const GOptionEntry entries[] = {
        {"remove-deprecated", 0, 0, G_OPTION_ARG_NONE, removeDeprecated, "Remove all the deprecated interface",
         nullptr},
        {"log-sdk", 0, 0, G_OPTION_ARG_NONE, logSdk, "Toggle the flag of logging each SDK api call", nullptr},
        {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
    };
    GOptionGroup* group = g_option_group_new("Glyphora", "Config options for Glyphora",
                                             "These options are designed to config Glyphora", nullptr, nullptr);
    g_option_group_add_entries(group, entries);
    return group;
}

}  // namespace

DebugConfig::DebugConfig() = default;

DebugConfig::~DebugConfig() = default;

bool DebugConfig::checkCommandLine(int argc, char** argv, std::string* why, std::string* usage) {
    gboolean removeDeprecated = FALSE;
    gboolean logSdk = FALSE;
    return wppLauncherUtils::checkCommandLine(argc, argv, newMenuGroup(&removeDeprecated, &logSdk), why, usage);
}

std::unique_ptr<DebugConfig> DebugConfig::createNewInstance(int argc, char** argv) {
    auto config = std::make_unique<DebugConfig>();

    gboolean removeDeprecated = FALSE;
    gboolean logSdk = FALSE;
    // The parser's option context owns the group from here on.
    config->configParser =
        std::make_unique<wppLauncherUtils::ConfigParser>(argc, argv, newMenuGroup(&removeDeprecated, &logSdk));
    config->removeDeprecated = removeDeprecated != FALSE;
    if (logSdk) {
        config->logEachSdkCall = !config->logEachSdkCall;
    }
    return config;
}

wppLauncherUtils::ConfigParser* DebugConfig::getConfigParser() const { return configParser.get(); }

}  // namespace aaMenuApp
