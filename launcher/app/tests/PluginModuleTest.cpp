#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PagoraUtils/Logger.h"
#include "wppUIApplication/PluginModule.h"

namespace {

using wppUIApplication::NativeModuleList;
using wppUIApplication::PluginModule;
using wppUIApplication::ViewManagerList;

// Every line logged while it lives, as "SEVERITY tag: message".
class LogCapture {
public:
    LogCapture() {
        PagoraUtils::Logger::setTestSink([this](const PagoraUtils::LogLine& line) {
            lines.push_back(line.severity + " " + line.tag + ": " + line.message);
        });
    }
    ~LogCapture() { PagoraUtils::Logger::setTestSink(nullptr); }
    std::vector<std::string> lines;
};

TEST(PluginModuleTest, MissingEntryPointsLogAndReturn) {
    const std::string absent = "/nonexistent/libabsent.so";
    const std::string noEntries = CORVANE_PLUGIN_WITHOUT_ENTRIES;
    const struct {
        std::string path;
        void (*call)(PluginModule&);
        std::string line;
    } cases[] = {
        {absent, [](PluginModule& p) { p.initModule(); }, "ERROR PluginModule: Invalid init function pointer for module: " + absent},
        {absent,
         [](PluginModule& p) {
             NativeModuleList modules;
             ViewManagerList views;
             p.registerModules(modules, views);
         },
         "ERROR PluginModule: Invalid register native modules function pointer for module: " + absent},
        {noEntries, [](PluginModule& p) { p.registerReactNative(nullptr); },
         "INFO PluginModule: Invalid register ReactNative function pointer for module: " + noEntries},
        {noEntries, [](PluginModule& p) { p.onLoadJavascript(); },
         "ERROR PluginModule: Invalid onLoadJavascript function pointer for module: " + noEntries},
        {noEntries, [](PluginModule& p) { p.onRunJavascript(); },
         "ERROR PluginModule: Invalid m_onRunJavascript function pointer for module: " + noEntries},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        {
            PluginModule plugin(c.path.c_str());
            c.call(plugin);
        }
        EXPECT_EQ(capture.lines, std::vector<std::string>{c.line});
    }
}

TEST(PluginModuleTest, LibrariesStayLoadedWhileTheListGrowsAndCallsReachThem) {
    LogCapture capture;
    std::vector<PluginModule> plugins;
    NativeModuleList modules;
    ViewManagerList views;
    for (const char* path : {CORVANE_DEMO_PLUGIN, CORVANE_DEMO_PLUGIN_B, CORVANE_DEMO_PLUGIN_C}) {
        plugins.emplace_back(path);
        plugins.back().initModule();
    }
    for (PluginModule& plugin : plugins) {
        plugin.registerModules(modules, views);
    }
    const std::vector<std::string> expected = {
        "INFO DemoPlugin: DemoPlugin loaded",         "INFO DemoPlugin: DemoPlugin initModule",
        "INFO DemoPlugin: DemoPluginB loaded",        "INFO DemoPlugin: DemoPluginB initModule",
        "INFO DemoPlugin: DemoPluginC loaded",        "INFO DemoPlugin: DemoPluginC initModule",
        "INFO DemoPlugin: DemoPlugin registerModules", "INFO DemoPlugin: DemoPluginB registerModules",
        "INFO DemoPlugin: DemoPluginC registerModules",
    };
    EXPECT_EQ(capture.lines, expected);
    ASSERT_EQ(modules.size(), 3u);
    EXPECT_EQ(modules[0]->getName(), "DemoPlugin");
    EXPECT_EQ(modules[2]->getName(), "DemoPluginC");
    // The modules' code lives in the libraries: they go before the plug-ins.
    modules.clear();
}

TEST(PluginModuleTest, MovedFromObjectClosesNothing) {
    LogCapture capture;
    PluginModule first(CORVANE_DEMO_PLUGIN);
    PluginModule second(std::move(first));
    first.initModule();
    second.initModule();
    std::vector<std::string> calls;
    for (const std::string& line : capture.lines) {
        if (line.find(" loaded") == std::string::npos) {
            calls.push_back(line);
        }
    }
    const std::vector<std::string> expected = {
        "ERROR PluginModule: Invalid init function pointer for module: ",
        "INFO DemoPlugin: DemoPlugin initModule",
    };
    EXPECT_EQ(calls, expected);
}

}  // namespace
