#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "PagoraUtils/Logger.h"
#include "psdk/presets/AaSettingTypes.h"
#include "psdk/presets/FontInfo.h"
#include "psdk/presets/ReadingPreset.h"
#include "psdk/presets/ReadingPresetInfo.h"

namespace aaMenuApp {

// Ranks the overloads of printParamInternal: the overload taking the highest
// tag that fits the value's type wins, since Choice<N> converts to every
// lower Choice.
template <int N>
struct Choice : Choice<N - 1> {};
template <>
struct Choice<0> {};

namespace detail {

// The setting names of the call log, by setting number. The log is read by
// people and scripts alike, so these never follow renames elsewhere.
inline const char* const kAaSettingTypeNames[] = {
    "INVALID",
    "BRIGHTNESS",
    "READING_RULER_OPACITY",
    "CONTRAST",
    "FONT_BOLDNESS",
    "FONT_SIZE",
    "COLUMN_COUNT_MODE_BOOKS",
    "COLUMN_COUNT_MODE_PERIODICALS",
    "FONT_ID",
    "JUSTIFICATION_MODE",
    "LANGUAGE_FOR_HINTS",
    "LINE_SPACING_MODE",
    "PAGE_COLOR_MODE",
    "PAGE_MARGIN_MODE",
    "PAGE_MARGIN_MODE_PDF",
    "PAGE_ORIENTATION_MODE",
    "READING_PROGRESS_MODE",
    "READING_RULER_COLOR",
    "READING_RULER_STYLE",
    "ANIMATION",
    "ABOUT_THIS_BOOK",
    "AUTO_BRIGHTNESS",
    "AUTO_PLAY_MEDIA",
    "BOOK_MENTIONS",
    "CONTINUOUS_SCROLLING",
    "CROP_MARGINS",
    "FIT_TO_SCREEN",
    "HYPHENATION",
    "HIGHLIGHT_MENU",
    "MULTI_CHOICE_HINTS",
    "PAGE_ORIENTATION_LOCK",
    "PAGE_REFRESH",
    "PAGE_TURN_ANIMATION",
    "PINYIN",
    "POPULAR_HIGHLIGHTS",
    "PREVIEW_DOUBLE_PAGE_SPREAD",
    "READING_CLOCK",
    "READING_PRESETS",
    "READING_RULER",
    "REAL_TIME_TEXT_HIGHLIGHTING",
    "SHOW_MEDIA",
    "VERTICAL_SCROLLING",
    "VIRTUAL_PANEL",
    "GLOSSA",
};
static_assert(sizeof(kAaSettingTypeNames) / sizeof(kAaSettingTypeNames[0]) == 44, "one name per setting type");

// Printed by number: int and the value enumerations the menu passes.
template <typename T>
struct PrintsAsNumber
    : std::integral_constant<bool,
                             std::is_same<T, int>::value || std::is_same<T, long long>::value ||
                                 std::is_same<T, psdk::presets::PageOrientationModeType>::value ||
                                 std::is_same<T, psdk::presets::LineSpacingModeType>::value ||
                                 std::is_same<T, psdk::presets::PageMarginModeType>::value ||
                                 std::is_same<T, psdk::presets::JustificationModeType>::value ||
                                 std::is_same<T, psdk::presets::ToggleStatus>::value ||
                                 std::is_same<T, psdk::presets::ReadingProgressModeType>::value ||
                                 std::is_same<T, psdk::presets::LanguageForHintsType>::value> {};

} // namespace detail

// The printing rules of the call log. Each overload accepts exactly its own
// types, so no value is printed through a conversion.

// Any other type: its run-time type name.
template <typename T>
void printParamInternal(Choice<0>, std::stringstream& stream, T)
{
    stream << "<" << typeid(T).name() << ">";
}

template <typename T, std::enable_if_t<detail::PrintsAsNumber<T>::value, int> = 0>
void printParamInternal(Choice<1>, std::stringstream& stream, T value)
{
    stream << static_cast<long long>(value);
}

// 1 or 0: the stream never gets boolalpha.
template <typename T, std::enable_if_t<std::is_same<T, bool>::value, int> = 0>
void printParamInternal(Choice<1>, std::stringstream& stream, T value)
{
    stream << value;
}

// Default stream format: up to six significant digits, no trailing zeros.
template <typename T, std::enable_if_t<std::is_same<T, float>::value, int> = 0>
void printParamInternal(Choice<1>, std::stringstream& stream, T value)
{
    stream << static_cast<double>(value);
}

template <typename T, std::enable_if_t<std::is_same<T, std::string>::value, int> = 0>
void printParamInternal(Choice<1>, std::stringstream& stream, T value)
{
    stream << value;
}

// Outside the 44 names (negative ones included, taken as unsigned): nothing.
template <typename T, std::enable_if_t<std::is_same<T, psdk::presets::AaSettingType>::value, int> = 0>
void printParamInternal(Choice<2>, std::stringstream& stream, T value)
{
    const auto number = static_cast<uint32_t>(value);
    if (number < sizeof(detail::kAaSettingTypeNames) / sizeof(detail::kAaSettingTypeNames[0])) {
        stream << detail::kAaSettingTypeNames[number];
    }
}

// Lists are long and the call log is read on the device: counts only.
template <typename T,
          std::enable_if_t<std::is_same<T, std::vector<psdk::presets::ReadingPresetInfo>>::value, int> = 0>
void printParamInternal(Choice<2>, std::stringstream& stream, T value)
{
    stream << "ReadingPresetList.size(" << value.size() << ")";
}

template <typename T, std::enable_if_t<std::is_same<T, std::vector<psdk::presets::FontInfo>>::value, int> = 0>
void printParamInternal(Choice<2>, std::stringstream& stream, T value)
{
    stream << "FontInfoList.size(" << value.size() << ")";
}

// The preset's own getters, called unguarded: they only read what the
// preset holds. An empty pointer must not be dereferenced.
template <typename T,
          std::enable_if_t<std::is_same<T, std::shared_ptr<psdk::presets::ReadingPreset>>::value, int> = 0>
void printParamInternal(Choice<3>, std::stringstream& stream, T value)
{
    if (!value) {
        stream << "ReadingPreset(null)";
        return;
    }
    stream << "ReadingPreset(" << value->Id() << "," << value->Name() << ")";
}

// Writes one value of a call line by the printing rules.
template <typename T>
void printParam(std::stringstream& stream, T value)
{
    printParamInternal(Choice<3>(), stream, std::move(value));
}

// Writes the parenthesised, comma-separated argument list; "()" without
// arguments.
template <typename... Args>
void formatParams(std::stringstream& stream, Args&&... args)
{
    stream << "(";
    bool first = true;
    auto one = [&stream, &first](auto&& value) {
        if (!first) {
            stream << ", ";
        }
        first = false;
        printParam<std::decay_t<decltype(value)>>(stream, value);
    };
    (one(std::forward<Args>(args)), ...);
    (void)one;
    stream << ")";
}

// A guarded, timed and logged handle on one presets-library object. Every
// call of the settings menu into the presets library passes through one, so
// that a failing call leaves one readable log line and reaches the menu as a
// plain std::exception, never as a library exception type or a crash.
//
// Not thread-safe: the lines of one wrapper are composed in its one stream,
// so a wrapper is used by one thread at a time. Calls made from inside a
// call on the same thread (observer callbacks of the library) are safe.
template <typename T>
class ObjectWrapper {
public:
    // The name opens every line of this wrapper.
    std::string name = "UNKNOWN";
    // Where each line is composed; emptied before each line, so it holds
    // the last line until the next one.
    std::stringstream logStream{std::ios_base::in | std::ios_base::out};
    // The library object, shared with every copy of this wrapper.
    std::shared_ptr<T> object;
    // On: every successful call writes its call line. Failures are always
    // written.
    bool logEachCall = false;

    ObjectWrapper() = default;
    // Same object, name and switch; a stream of its own, starting empty.
    ObjectWrapper(const ObjectWrapper& other) : name(other.name), object(other.object), logEachCall(other.logEachCall) {}
    ObjectWrapper& operator=(const ObjectWrapper& other)
    {
        if (this != &other) {
            name = other.name;
            object = other.object;
            logEachCall = other.logEachCall;
        }
        return *this;
    }
    virtual ~ObjectWrapper() = default;

    // Calls `method` on the object with `args`, converted as an ordinary
    // call converts them, and returns its result. With the switch on it
    // then writes the call line, printing the arguments as passed. A
    // std::exception of the call or of composing the line is logged as the
    // failure line and turned into a new plain std::exception; any other
    // exception passes unchanged with no line. Without an object nothing is
    // dereferenced: the failure line says "no presets-library object".
    template <typename R, typename... Params, typename... Args>
    R invoke(std::string label, R (T::*method)(Params...), Args&&... args)
    {
        return guarded<R>(std::move(label), method, std::forward<Args>(args)...);
    }

    template <typename R, typename... Params, typename... Args>
    R invoke(std::string label, R (T::*method)(Params...) const, Args&&... args)
    {
        return guarded<R>(std::move(label), method, std::forward<Args>(args)...);
    }

    // Appends the time part to the stream and writes the call line: whole
    // milliseconds (truncated), black on yellow above 5 ms, black on red
    // above 100 ms.
    void logInvoke(std::chrono::duration<double> seconds)
    {
        const auto milliseconds = static_cast<int64_t>(seconds.count() * 1000);
        if (milliseconds > 100) {
            logStream << " \x1b[30;41m";
        } else if (milliseconds > 5) {
            logStream << " \x1b[30;43m";
        }
        logStream << " Spent " << milliseconds << " ms";
        // Made in one piece: a book open writes two of these.
        const std::string text = logStream.str();
        std::string line;
        line.reserve(text.size() + 9);
        line += "\x1b[37m";
        line += text;
        line += "\x1b[0m";
        PagoraUtils::Logger::logInfo(line, "ObjectWrapper", __LINE__, 2);
    }

    // Writes the failure line of a call: no colour, no time.
    template <typename... Args>
    void errorHandling(std::string label, const std::exception& error, Args&&... args)
    {
        startLine();
        logStream << "FATAL: exception throw from " << name << "::" << label;
        formatParams(logStream, std::forward<Args>(args)...);
        logStream << " error:" << error.what();
        PagoraUtils::Logger::logError(logStream.str(), "ObjectWrapper", __LINE__, 10);
    }

private:
    void startLine()
    {
        logStream.str("");
        logStream.clear();
    }

    template <typename R, typename Method, typename... Args>
    R guarded(std::string label, Method method, Args&&... args)
    {
        try {
            // Held for the whole call: a notification from inside it may
            // put another object in `object`, and the library need not keep
            // this one alive on its own.
            const std::shared_ptr<T> held = object;
            if (!held) {
                throw std::logic_error("no presets-library object");
            }
            // The clock is read only for the call line: a settings change
            // makes several guarded calls, and with the switch off the time
            // would go nowhere.
            const bool logging = logEachCall;
            const auto start = logging ? std::chrono::system_clock::now() : std::chrono::system_clock::time_point();
            if constexpr (std::is_void<R>::value) {
                ((*held).*method)(std::forward<Args>(args)...);
                if (logging) {
                    const auto spent = elapsed(start);
                    startLine();
                    logStream << name << "::" << label;
                    formatParams(logStream, args...);
                    logStream << " Return Void";
                    logInvoke(spent);
                }
            } else {
                R result = ((*held).*method)(std::forward<Args>(args)...);
                if (logging) {
                    const auto spent = elapsed(start);
                    startLine();
                    logStream << name << "::" << label;
                    formatParams(logStream, args...);
                    logStream << " Return ";
                    printParam<std::decay_t<R>>(logStream, result);
                    logInvoke(spent);
                }
                return result;
            }
        } catch (const std::exception& error) {
            try {
                errorHandling(label, error, args...);
            } catch (const std::exception&) {
                // The arguments could not be printed; the call must still
                // leave its line.
                PagoraUtils::Logger::logError("FATAL: exception throw from " + name + "::" + label + " error:" + error.what(),
                                              "ObjectWrapper", __LINE__, 10);
            }
            throw std::exception();
        }
    }

    static std::chrono::duration<double> elapsed(std::chrono::system_clock::time_point start)
    {
        const auto nanoseconds =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() - start).count();
        return std::chrono::duration<double>(static_cast<double>(nanoseconds) / 1000000000);
    }
};

} // namespace aaMenuApp
