#include "aaMenuApp/DebugConfig.h"

#include <glib.h>

#include "wppLauncherUtils/ConfigParser.h"

namespace aaMenuApp {

DebugConfig::DebugConfig() = default;

DebugConfig::~DebugConfig() = default;

std::unique_ptr<DebugConfig> DebugConfig::createNewInstance(int argc, char** argv) {
    auto config = std::make_unique<DebugConfig>();

    // GLib writes into these while the parser below parses; the entries are
    // copied into the group, the storage is not.
    gboolean removeDeprecated = FALSE;
    gboolean logSdk = FALSE;
    const GOptionEntry entries[] = {
        {"remove-deprecated", 0, 0, G_OPTION_ARG_NONE, &removeDeprecated, "Remove all the deprecated interface",
         nullptr},
        {"log-sdk", 0, 0, G_OPTION_ARG_NONE, &logSdk, "Toggle the flag of logging each SDK api call", nullptr},
        {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
    };
    GOptionGroup* group = g_option_group_new("Glyphora", "Config options for Glyphora",
                                             "These options are designed to config Glyphora", nullptr, nullptr);
    g_option_group_add_entries(group, entries);

    // The parser's option context owns the group from here on.
    config->configParser = std::make_unique<wppLauncherUtils::ConfigParser>(argc, argv, group);
    config->removeDeprecated = removeDeprecated != FALSE;
    if (logSdk) {
        config->logEachSdkCall = !config->logEachSdkCall;
    }
    return config;
}

wppLauncherUtils::ConfigParser* DebugConfig::getConfigParser() const { return configParser.get(); }

}  // namespace aaMenuApp
