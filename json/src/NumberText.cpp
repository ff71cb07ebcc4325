#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <double-conversion/double-to-string.h>
#include <double-conversion/string-to-double.h>

#include "JsonText.h"

namespace utils {
namespace json {
namespace detail {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when text[pos..] begins with `word` (lower case), ignoring case.
bool startsWithWord(const std::string& text, std::size_t pos, const char* word) {
    const std::size_t length = std::strlen(word);
    if (text.size() - pos < length) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (lower(text[pos + i]) != word[i]) {
            return false;
        }
    }
    return true;
}

bool onlyBlanksFrom(const std::string& text, std::size_t pos) {
    for (; pos < text.size(); ++pos) {
        if (!isBlank(text[pos])) {
            return false;
        }
    }
    return true;
}

const double_conversion::DoubleToStringConverter& shortestConverter() {
    static const double_conversion::DoubleToStringConverter converter(
        double_conversion::DoubleToStringConverter::NO_FLAGS, "Infinity", "NaN", 'E', -6, 21, 6, 1);
    return converter;
}

}  // namespace

void appendShortestDouble(double value, std::string& out) {
    char buffer[64];
    double_conversion::StringBuilder builder(buffer, sizeof(buffer));
    shortestConverter().ToShortest(value, &builder);
    const int length = builder.position();
    out.append(buffer, static_cast<std::size_t>(length));
}

bool readNumberText(const std::string& text, double& result) {
    static const double_conversion::StringToDoubleConverter converter(
        double_conversion::StringToDoubleConverter::ALLOW_TRAILING_JUNK |
            double_conversion::StringToDoubleConverter::ALLOW_LEADING_SPACES,
        0.0, std::numeric_limits<double>::quiet_NaN(), nullptr, nullptr);

    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return false;  // beyond what the converter can be given
    }
    int processed = 0;
    double value = converter.StringToDouble(text.data(), static_cast<int>(text.size()), &processed);
    std::size_t pos = static_cast<std::size_t>(processed);
    if (processed <= 0 || (value == 0.0 && isBlank(text[pos - 1]))) {
        // Nothing numeric was read: the words for infinity and NaN remain.
        pos = 0;
        while (pos < text.size() && isBlank(text[pos])) {
            ++pos;
        }
        bool negative = false;
        if (pos < text.size() && text[pos] == '-') {
            negative = true;
            ++pos;
        }
        if (startsWithWord(text, pos, "infinity")) {
            value = std::numeric_limits<double>::infinity();
            pos += 8;
        } else if (startsWithWord(text, pos, "inf")) {
            value = std::numeric_limits<double>::infinity();
            pos += 3;
        } else if (startsWithWord(text, pos, "nan")) {
            value = std::numeric_limits<double>::quiet_NaN();
            pos += 3;
        } else {
            return false;
        }
        if (negative) {
            value = -value;
        }
    }
    if (!onlyBlanksFrom(text, pos)) {
        return false;
    }
    result = value;
    return true;
}

bool readTruthWord(const std::string& text, bool& result) {
    std::size_t pos = 0;
    while (pos < text.size() && isBlank(text[pos])) {
        ++pos;
    }
    if (pos == text.size()) {
        return false;
    }
    bool value = false;
    const char first = text[pos];
    if (first >= '0' && first <= '9') {
        // A run of 0 and 1 with nothing after a 1: "0", "001", "1".
        bool seenOne = false;
        for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
            if (seenOne || (text[pos] != '0' && text[pos] != '1')) {
                return false;
            }
            seenOne = text[pos] == '1';
        }
        value = seenOne;
    } else {
        struct Word {
            char letter;
            const char* whole;
            bool letterAlone;
            bool value;
        };
        static const Word kWords[] = {
            {'t', "true", true, true}, {'y', "yes", true, true},  {'f', "false", true, false},
            {'n', "no", true, false},  {'o', "on", false, true},  {'o', "off", false, false},
        };
        bool matched = false;
        const char letter = lower(first);
        for (const Word& word : kWords) {
            if (word.letter != letter) {
                continue;
            }
            if (startsWithWord(text, pos, word.whole)) {
                pos += std::strlen(word.whole);
            } else if (word.letterAlone) {
                pos += 1;
            } else {
                continue;
            }
            value = word.value;
            matched = true;
            break;
        }
        if (!matched) {
            return false;
        }
    }
    if (!onlyBlanksFrom(text, pos)) {
        return false;
    }
    result = value;
    return true;
}

}  // namespace detail
}  // namespace json
}  // namespace utils
