#include "wppLauncherUtils/ConfigParser.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "PagoraIpc/VeskWrapper.h"
#include "PagoraUtils/Logger.h"
#include "utils/Exception.h"

namespace {

using wppLauncherUtils::ConfigParser;

// Replaces every "$T" with the test's temporary folder.
std::string expand(const std::string& text, const std::string& tmp) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "$T") == 0) {
            out += tmp;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// An argument vector the way main() gets it: writable and null-terminated.
class Argv {
public:
    explicit Argv(const std::vector<std::string>& args) : storage_(args) {
        for (std::string& arg : storage_) {
            pointers_.push_back(&arg[0]);
        }
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(storage_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> storage_;
    std::vector<char*> pointers_;
};

class ConfigParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "stavely-config-XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        tmp_ = pattern;
        PagoraUtils::Logger::setTestSink([this](const PagoraUtils::LogLine& line) { lines_.push_back(line); });
    }
    void TearDown() override {
        PagoraUtils::Logger::setTestSink(nullptr);
        std::string command = "rm -rf '" + tmp_ + "'";
        (void)system(command.c_str());
    }

    void writeConfig(const std::string& content) {
        std::ofstream out(tmp_ + "/config", std::ios::binary);
        out << content;
    }

    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& line : lines_) {
            out.push_back(line.message);
        }
        return out;
    }

    std::string tmp_;
    std::vector<PagoraUtils::LogLine> lines_;
};

struct RecordCase {
    const char* label;
    std::vector<std::string> args;      // "$T" is the temporary folder; $T/config is the file
    std::optional<std::string> config;  // content of $T/config, none for no file
    std::string appName;
    std::string appHome;
    std::string configPath;
    std::string polyfillsPath;
    std::string javascriptPath;
    std::string resPath;
    std::vector<std::string> plugins;
    bool stackdumpd;
    bool appmgrd;
    bool pmond;
};

TEST_F(ConfigParserTest, FillsTheRecord) {
    const std::vector<RecordCase> cases = {
        {"defaults from an empty object", {"/usr/bin/reader", "-c", "$T/config"}, "{}", "reader", "/app", "$T/config",
         "/app/js", "/app/reader/js/reader.js", "/app/reader/res", {}, false, false, false},
        {"argv[0] without folder", {"reader", "--skip-config"}, std::nullopt, "reader", "/app", "/app/reader/config",
         "/app/js", "/app/reader/js/reader.js", "/app/reader/res", {}, false, false, false},
        {"relative home", {"/bin/x", "--home", "app", "-s"}, std::nullopt, "x", "app", "app/x/config", "app/x/app/js",
         "app/x/js/x.js", "app/x/res", {}, false, false, false},
        {"home and name options", {"/bin/ignored", "-h", "$T", "-n", "x", "-s"}, std::nullopt, "x", "$T", "$T/x/config", "$T/js",
         "$T/x/js/x.js", "$T/x/res", {}, false, false, false},
        {"empty path values", {"/bin/x", "-c", "$T/config"}, R"({"polyfills":"","javascript":"","res":""})", "x",
         "/app", "$T/config", "/app/x/", "/app/x/", "/app/x/", {}, false, false, false},
        {"absolute and relative paths", {"/bin/x", "-c", "$T/config"},
         R"({"polyfills":"/opt/poly","javascript":"main.js","res":"/opt/res"})", "x", "/app", "$T/config",
         "/opt/poly", "/app/x/main.js", "/opt/res", {}, false, false, false},
        {"plug-ins absolute and relative", {"/bin/x", "-h", "/app", "-c", "$T/config"},
         R"({"plugins":["libA.so","/opt/libB.so"]})", "x", "/app", "$T/config", "/app/js", "/app/x/js/x.js",
         "/app/x/res", {"/app/x/libA.so", "/opt/libB.so"}, false, false, false},
        {"empty plug-in list", {"/bin/x", "-c", "$T/config"}, R"({"plugins":[]})", "x", "/app", "$T/config",
         "/app/js", "/app/x/js/x.js", "/app/x/res", {}, false, false, false},
        {"JSON null file", {"/bin/x", "-c", "$T/config"}, "null", "x", "/app", "$T/config", "/app/js",
         "/app/x/js/x.js", "/app/x/res", {}, false, false, false},
        {"null members take defaults", {"/bin/x", "-c", "$T/config"},
         R"({"stackdumpd":null,"res":null,"plugins":null})", "x", "/app", "$T/config", "/app/js", "/app/x/js/x.js",
         "/app/x/res", {}, false, false, false},
        {"flags with conversions", {"/bin/x", "-c", "$T/config"},
         R"({"stackdumpd":true,"appmgrd":"yes","pmond":1})", "x", "/app", "$T/config", "/app/js", "/app/x/js/x.js",
         "/app/x/res", {}, true, true, true},
        {"false flags", {"/bin/x", "-c", "$T/config"}, R"({"stackdumpd":false,"appmgrd":0,"pmond":"off"})", "x",
         "/app", "$T/config", "/app/js", "/app/x/js/x.js", "/app/x/res", {}, false, false, false},
        {"js-file replaces the configured script", {"/bin/x", "-c", "$T/config", "--js-file", "/tmp/t.js"},
         R"({"javascript":"main.js"})", "x", "/app", "$T/config", "/app/js", "/tmp/t.js", "/app/x/res", {}, false,
         false, false},
        {"js-file is taken as given", {"/bin/x", "-s", "-j", "rel.js"}, std::nullopt, "x", "/app",
         "/app/x/config", "/app/js", "rel.js", "/app/x/res", {}, false, false, false},
        {"skip-config ignores a malformed file", {"/bin/x", "-c", "$T/config", "-s"}, "{", "x", "/app", "$T/config",
         "/app/js", "/app/x/js/x.js", "/app/x/res", {}, false, false, false},
        {"name with a folder is kept whole", {"/bin/x", "-n", "a/b", "-s"}, std::nullopt, "a/b", "/app",
         "/app/a/b/config", "/app/js", "/app/a/b/js/a/b.js", "/app/a/b/res", {}, false, false, false},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.label);
        unlink((tmp_ + "/config").c_str());
        if (c.config) {
            writeConfig(*c.config);
        }
        std::vector<std::string> args;
        for (const std::string& arg : c.args) {
            args.push_back(expand(arg, tmp_));
        }
        Argv argv(args);
        ConfigParser parser(argv.argc(), argv.argv(), nullptr);
        EXPECT_EQ(parser.appName, c.appName);
        EXPECT_EQ(parser.appHome, expand(c.appHome, tmp_));
        EXPECT_EQ(parser.configPath, expand(c.configPath, tmp_));
        EXPECT_EQ(parser.polyfillsPath, expand(c.polyfillsPath, tmp_));
        EXPECT_EQ(parser.javascriptPath, expand(c.javascriptPath, tmp_));
        EXPECT_EQ(parser.resPath, expand(c.resPath, tmp_));
        EXPECT_EQ(parser.plugins, c.plugins);
        EXPECT_EQ(parser.stackdumpd, c.stackdumpd);
        EXPECT_EQ(parser.appmgrd, c.appmgrd);
        EXPECT_EQ(parser.pmond, c.pmond);
        EXPECT_EQ(PagoraIpc::VeskWrapper::getDefaultSource(), "com.tamsel." + c.appName);
    }
}

// The notices that tell a reader of the log which build ran and what the
// command line chose; the resulting record is checked above.
TEST_F(ConfigParserTest, LogsTheBuildAndTheCustomChoices) {
    writeConfig(R"({"javascript":"main.js","pmond":true})");
    Argv argv({"/usr/bin/x", "-c", tmp_ + "/config", "-j", "/tmp/t.js"});
    ConfigParser parser(argv.argc(), argv.argv(), nullptr);

    std::vector<std::string> critical;
    for (const auto& line : lines_) {
        EXPECT_EQ(line.tag, "ConfigParser");
        EXPECT_EQ(line.level, line.severity == "CRITICAL" ? 10 : 2) << line.message;
        if (line.severity == "CRITICAL") {
            critical.push_back(line.message);
        }
    }
    ASSERT_EQ(critical.size(), 3u);
    EXPECT_EQ(critical[0].rfind("Build at ", 0), 0u) << critical[0];
    EXPECT_EQ(critical[1], "Set custom config file path: " + tmp_ + "/config");
    EXPECT_EQ(critical[2], "Custom JS File path provided, load from :/tmp/t.js");
}

TEST_F(ConfigParserTest, LogsCustomNameAndHomeAsCritical) {
    Argv argv({"/usr/bin/x", "-n", "reader", "-h", "/h", "-s"});
    ConfigParser parser(argv.argc(), argv.argv(), nullptr);
    std::vector<std::string> critical;
    for (const auto& line : lines_) {
        if (line.severity == "CRITICAL") {
            critical.push_back(line.message);
        }
    }
    ASSERT_EQ(critical.size(), 3u);
    EXPECT_EQ(critical[1], "Set custom app name to reader");
    EXPECT_EQ(critical[2], "Set custom app home to /h");
}

TEST_F(ConfigParserTest, ExtraGroupIsParsedWithTheMainOptions) {
    gboolean removeDeprecated = FALSE;
    gboolean logSdk = FALSE;
    const GOptionEntry entries[] = {
        {"remove-deprecated", 0, 0, G_OPTION_ARG_NONE, &removeDeprecated, "remove deprecated", nullptr},
        {"log-sdk", 0, 0, G_OPTION_ARG_NONE, &logSdk, "log sdk", nullptr},
        {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
    };
    GOptionGroup* group = g_option_group_new("menu", "menu options", "menu options", nullptr, nullptr);
    g_option_group_add_entries(group, entries);

    Argv argv({"/usr/bin/menu", "--remove-deprecated", "-s", "extra"});
    ConfigParser parser(argv.argc(), argv.argv(), group);
    EXPECT_TRUE(removeDeprecated);
    EXPECT_FALSE(logSdk);
    EXPECT_EQ(parser.appName, "menu");
    // Consumed options are taken out of the shared array.
    EXPECT_STREQ(argv.argv()[1], "extra");
}

struct FailureCase {
    const char* label;
    std::vector<std::string> args;
    std::optional<std::string> config;
    std::string message;
};

TEST_F(ConfigParserTest, Failures) {
    const std::vector<FailureCase> cases = {
        {"launcher's own name", {"/usr/bin/Corvane", "-s"}, std::nullopt,
         "Please create a symlink before run this application."},
        {"launcher's own name given", {"/usr/bin/x", "-n", "Corvane", "-s"}, std::nullopt,
         "Please create a symlink before run this application."},
        {"missing file", {"/bin/x", "-c", "$T/config"}, std::nullopt,
         "Something wrong when parsing config file: $T/config"},
        {"missing file at the default path", {"/bin/x", "-h", "$T"}, std::nullopt,
         "Something wrong when parsing config file: $T/x/config"},
        {"malformed file", {"/bin/x", "-c", "$T/config"}, "{\"res\":", "Something wrong when parsing config file: $T/config"},
        {"empty file", {"/bin/x", "-c", "$T/config"}, "", "Something wrong when parsing config file: $T/config"},
        {"config path is a folder", {"/bin/x", "-c", "$T"}, std::nullopt, "Something wrong when parsing config file: $T"},
        {"unknown option", {"/bin/x", "--bogus"}, std::nullopt, "Command line option parsing failed.Unknown option --bogus"},
        {"missing argument", {"/bin/x", "-s", "-n"}, std::nullopt,
         "Command line option parsing failed.Missing argument for -n"},
        {"flag of the wrong kind", {"/bin/x", "-c", "$T/config"}, R"({"pmond":[true]})",
         "Attempting to access bool and type is ARRAY"},
        {"top level that is not an object", {"/bin/x", "-c", "$T/config"}, "[1]",
         "Attempt Operation  Access  to non-OBJECT, myType ARRAY"},
        // No argv[0] at all: an empty name.
        {"empty argument vector", {}, std::nullopt, "Something wrong when parsing config file: /app//config"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.label);
        unlink((tmp_ + "/config").c_str());
        if (c.config) {
            writeConfig(*c.config);
        }
        std::vector<std::string> args;
        for (const std::string& arg : c.args) {
            args.push_back(expand(arg, tmp_));
        }
        Argv argv(args);
        try {
            ConfigParser parser(argv.argc(), argv.argv(), nullptr);
            ADD_FAILURE() << "no exception";
        } catch (const utils::Exception& e) {
            EXPECT_EQ(std::string(e.what()), expand(c.message, tmp_));
        }
    }
}

TEST_F(ConfigParserTest, OwnNameIsLoggedBeforeTheRefusal) {
    Argv argv({"/usr/bin/Corvane"});
    EXPECT_THROW(ConfigParser(argv.argc(), argv.argv(), nullptr), utils::Exception);
    EXPECT_EQ(messages().back(), "New config updated: Corvane");
}

TEST_F(ConfigParserTest, ExtraGroupIsFreedWhenParsingFails) {
    gboolean flag = FALSE;
    const GOptionEntry entries[] = {
        {"remove-deprecated", 0, 0, G_OPTION_ARG_NONE, &flag, "remove deprecated", nullptr},
        {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
    };
    GOptionGroup* group = g_option_group_new("menu", "menu options", "menu options", nullptr, nullptr);
    g_option_group_add_entries(group, entries);
    Argv argv({"/bin/x", "--bogus"});
    // LeakSanitizer reports the group if the failure path forgets it.
    EXPECT_THROW(ConfigParser(argv.argc(), argv.argv(), group), utils::Exception);
}

// The check reads the words as the parser does and refuses the same ones,
// plus a word that is no option; it logs nothing, reads no file and leaves
// the argument vector as it was.
TEST_F(ConfigParserTest, CheckCommandLineRefusesWhatTheParserWouldAndLeftoverWords) {
    const struct {
        const char* label;
        std::vector<std::string> args;
        const char* why;  // empty: accepted
    } cases[] = {
        {"every option", {"/bin/x", "-h", "$T", "-n", "y", "-j", "a.js", "-c", "$T/none", "-s", "--menu-flag"}, ""},
        {"no option", {"/bin/x"}, ""},
        {"no argument vector", {}, ""},
        {"unknown option", {"/bin/x", "--bogus"}, "Command line option parsing failed.Unknown option --bogus"},
        {"missing argument", {"/bin/x", "-s", "-n"}, "Command line option parsing failed.Missing argument for -n"},
        {"word after the options", {"/bin/x", "--home", "$T", "extra"},
         "Command line option parsing failed.Unexpected argument extra"},
        {"word between options", {"/bin/x", "first", "--menu-flag", "second"},
         "Command line option parsing failed.Unexpected argument first"},
        {"word after a double dash", {"/bin/x", "--", "--home"},
         "Command line option parsing failed.Unexpected argument --"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args;
        for (const std::string& arg : c.args) {
            args.push_back(expand(arg, tmp_));
        }
        Argv argv(args);
        const std::vector<char*> before(argv.argv(), argv.argv() + argv.argc() + 1);
        gboolean flag = FALSE;
        const GOptionEntry entries[] = {
            {"menu-flag", 0, 0, G_OPTION_ARG_NONE, &flag, "a flag of the program's own", nullptr},
            {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
        };
        GOptionGroup* group = g_option_group_new("menu", "menu options", "menu options", nullptr, nullptr);
        g_option_group_add_entries(group, entries);
        std::string why;
        std::string usage;
        const bool accepted = wppLauncherUtils::checkCommandLine(argv.argc(), argv.argv(), group, &why, &usage);
        EXPECT_EQ(accepted, *c.why == '\0');
        EXPECT_EQ(why, c.why);
        if (!accepted) {
            EXPECT_NE(usage.find("--skip-config"), std::string::npos) << usage;
            EXPECT_NE(usage.find("--menu-flag"), std::string::npos) << usage;
        }
        EXPECT_EQ(std::vector<char*>(argv.argv(), argv.argv() + argv.argc() + 1), before);
        EXPECT_TRUE(lines_.empty()) << messages().front();
    }
}

}  // namespace
