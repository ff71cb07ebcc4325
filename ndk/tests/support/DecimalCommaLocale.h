#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

// Makes a German locale, whose decimal point is a comma, the process-wide
// locale for the life of the object, as a program calling setlocale would;
// back to "C" afterwards. The locale is compiled with localedef into a private
// folder, so nothing needs to be installed system-wide. Tests use it to show
// that number text ignores the locale of the process.
class DecimalCommaLocale {
public:
    static constexpr const char* kName = "de_DE.UTF-8";

    DecimalCommaLocale()
    {
        std::string pattern = testing::TempDir() + "comma-locale.XXXXXX";
        if (::mkdtemp(&pattern[0]) == nullptr)
            return;
        folder_ = pattern;
        const std::string command =
            "localedef -c -i de_DE -f UTF-8 '" + folder_ + "/" + kName + "' >/dev/null 2>&1";
        const int rc = std::system(command.c_str());
        (void)rc; // -c may report warnings; the locale itself is checked below
        if (const char* old = std::getenv("LOCPATH")) {
            had_locpath_ = true;
            old_locpath_ = old;
        }
        ::setenv("LOCPATH", folder_.c_str(), 1);
        // setlocale rather than newlocale: glibc's newlocale keeps a copy of
        // LOCPATH that it never frees, which the leak checker would report.
        if (std::setlocale(LC_ALL, kName) != nullptr) {
            const std::string point = std::localeconv()->decimal_point;
            active_ = point == ",";
        }
    }

    ~DecimalCommaLocale()
    {
        std::setlocale(LC_ALL, "C");
        if (had_locpath_)
            ::setenv("LOCPATH", old_locpath_.c_str(), 1);
        else
            ::unsetenv("LOCPATH");
        std::error_code ignored;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ignored);
    }

    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    // True when the process now really writes a decimal comma.
    bool Active() const { return active_; }

private:
    std::string folder_;
    std::string old_locpath_;
    bool had_locpath_ = false;
    bool active_ = false;
};
