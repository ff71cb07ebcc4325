#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <double-conversion/string-to-double.h>

#include "JsonText.h"

namespace utils {
namespace json {
namespace detail {

namespace {

using Json = nlohmann::json;

// Deepest level a value may sit at; the top-level value is level 0.
constexpr int kMaxDepth = 100;

class Parser {
public:
    Parser(const char* text, std::size_t length) : cur_(text), end_(text + length) {}

    bool parseTop(Json& target) {
        skipBlanks();
        if (!parseValue(target, 0)) {
            return false;
        }
        skipBlanks();
        // A NUL byte ends the text like its real end does.
        return cur_ == end_ || *cur_ == '\0';
    }

private:
    // Malformed input is answered with false all the way up, never with an
    // exception: a bad request is common and unwinding is costly.
    static bool fail() { return false; }

    bool atEnd() const { return cur_ == end_; }

    void skipBlanks() {
        while (cur_ != end_ && (*cur_ == ' ' || *cur_ == '\n' || *cur_ == '\r' || *cur_ == '\t')) {
            ++cur_;
        }
    }

    bool expectWord(const char* word, std::size_t length) {
        if (static_cast<std::size_t>(end_ - cur_) < length || std::memcmp(cur_, word, length) != 0) {
            return fail();
        }
        cur_ += length;
        return true;
    }

    bool parseValue(Json& target, int depth) {
        if (depth > kMaxDepth || atEnd()) {
            return fail();
        }
        switch (*cur_) {
            case '{':
                return parseObject(target, depth);
            case '[':
                return parseArray(target, depth);
            case '"':
                target = Json::value_t::string;
                return parseString(*target.get_ptr<Json::string_t*>());
            case 't':
                target = true;
                return expectWord("true", 4);
            case 'f':
                target = false;
                return expectWord("false", 5);
            case 'n':
                target = nullptr;
                return expectWord("null", 4);
            case 'N':
                target = std::numeric_limits<double>::quiet_NaN();
                return expectWord("NaN", 3);
            case 'I':
                target = std::numeric_limits<double>::infinity();
                return expectWord("Infinity", 8);
            case '-':
                if (end_ - cur_ > 1 && cur_[1] == 'I') {
                    target = -std::numeric_limits<double>::infinity();
                    return expectWord("-Infinity", 9);
                }
                return parseNumber(target);
            default:
                if (*cur_ >= '0' && *cur_ <= '9') {
                    return parseNumber(target);
                }
                return fail();
        }
    }

    bool parseObject(Json& target, int depth) {
        ++cur_;  // '{'
        target = Json::value_t::object;
        auto& members = *target.get_ptr<Json::object_t*>();
        skipBlanks();
        if (!atEnd() && *cur_ == '}') {
            ++cur_;
            return true;
        }
        std::string key;
        for (;;) {
            if (atEnd() || *cur_ != '"') {
                return fail();
            }
            key.clear();
            if (!parseString(key)) {
                return false;
            }
            skipBlanks();
            if (atEnd() || *cur_ != ':') {
                return fail();
            }
            ++cur_;
            skipBlanks();
            // A repeated key takes the later value.
            Json& member = members[key];
            if (!parseValue(member, depth + 1)) {
                return false;
            }
            skipBlanks();
            if (atEnd()) {
                return fail();
            }
            if (*cur_ == ',') {
                ++cur_;
                skipBlanks();
                continue;
            }
            if (*cur_ == '}') {
                ++cur_;
                return true;
            }
            return fail();
        }
    }

    bool parseArray(Json& target, int depth) {
        ++cur_;  // '['
        target = Json::value_t::array;
        auto& elements = *target.get_ptr<Json::array_t*>();
        skipBlanks();
        if (!atEnd() && *cur_ == ']') {
            ++cur_;
            return true;
        }
        for (;;) {
            elements.emplace_back();
            if (!parseValue(elements.back(), depth + 1)) {
                return false;
            }
            skipBlanks();
            if (atEnd()) {
                return fail();
            }
            if (*cur_ == ',') {
                ++cur_;
                skipBlanks();
                continue;
            }
            if (*cur_ == ']') {
                ++cur_;
                return true;
            }
            return fail();
        }
    }

    static int hexValue(char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }

    bool readHex4(std::uint32_t& value) {
        if (end_ - cur_ < 4) {
            return fail();
        }
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(cur_[i]);
            if (digit < 0) {
                return fail();
            }
            value = (value << 4) | static_cast<std::uint32_t>(digit);
        }
        cur_ += 4;
        return true;
    }

    static void appendUtf8(std::uint32_t cp, std::string& out) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // Reads a quoted string at cur_ into `out`. Bytes are taken as they are:
    // no encoding is checked and control bytes pass.
    bool parseString(std::string& out) {
        ++cur_;  // opening quote
        for (;;) {
            const char* start = cur_;
            while (cur_ != end_ && *cur_ != '"' && *cur_ != '\\') {
                ++cur_;
            }
            out.append(start, static_cast<std::size_t>(cur_ - start));
            if (atEnd()) {
                return fail();
            }
            if (*cur_ == '"') {
                ++cur_;
                return true;
            }
            ++cur_;  // backslash
            if (atEnd()) {
                return fail();
            }
            const char escape = *cur_++;
            switch (escape) {
                case '"':
                case '\\':
                case '/':
                    out.push_back(escape);
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    std::uint32_t cp = 0;
                    if (!readHex4(cp)) {
                        return false;
                    }
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (end_ - cur_ < 2 || cur_[0] != '\\' || cur_[1] != 'u') {
                            return fail();
                        }
                        cur_ += 2;
                        std::uint32_t low = 0;
                        if (!readHex4(low)) {
                            return false;
                        }
                        if (low < 0xDC00 || low > 0xDFFF) {
                            return fail();
                        }
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return fail();
                    }
                    appendUtf8(cp, out);
                    break;
                }
                default:
                    return fail();
            }
        }
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool parseNumber(Json& target) {
        const char* start = cur_;
        const bool negative = *cur_ == '-';
        if (negative) {
            ++cur_;
        }
        const char* digits = cur_;
        while (cur_ != end_ && isDigit(*cur_)) {
            ++cur_;
        }
        if (cur_ == digits) {
            return fail();  // a '-' needs digits
        }
        // Strict JSON as every peer reads it: "012" would be twelve here and
        // an error or an octal ten elsewhere.
        if (*digits == '0' && cur_ - digits > 1) {
            return fail();
        }
        const bool fraction = cur_ != end_ && *cur_ == '.';
        const bool exponent = cur_ != end_ && (*cur_ == 'e' || *cur_ == 'E');
        if (!fraction && !exponent) {
            std::int64_t whole = 0;
            if (!parseInteger(digits, cur_, negative, whole)) {
                return false;
            }
            target = whole;
            return true;
        }
        if (fraction) {
            ++cur_;
            const char* fractionDigits = cur_;
            while (cur_ != end_ && isDigit(*cur_)) {
                ++cur_;
            }
            if (cur_ == fractionDigits) {
                return fail();  // a '.' needs digits as well
            }
        }
        if (cur_ != end_ && (*cur_ == 'e' || *cur_ == 'E')) {
            ++cur_;
            if (cur_ != end_ && (*cur_ == '+' || *cur_ == '-')) {
                ++cur_;
            }
            const char* expDigits = cur_;
            while (cur_ != end_ && isDigit(*cur_)) {
                ++cur_;
            }
            if (cur_ == expDigits) {
                return fail();
            }
        }
        static const double_conversion::StringToDoubleConverter converter(
            double_conversion::StringToDoubleConverter::NO_FLAGS, 0.0, 0.0, nullptr, nullptr);
        const std::ptrdiff_t length = cur_ - start;
        if (length > std::numeric_limits<int>::max()) {
            return fail();
        }
        int processed = 0;
        const double value = converter.StringToDouble(start, static_cast<int>(length), &processed);
        if (processed != length) {
            return fail();
        }
        target = value;
        return true;
    }

    // Whole numbers must fit in 64 signed bits; there is no fallback to
    // double.
    static bool parseInteger(const char* begin, const char* end, bool negative, std::int64_t& result) {
        // Magnitude accumulated as unsigned; the negative limit is one more
        // than the positive.
        const std::uint64_t limit =
            negative ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1u
                     : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        std::uint64_t magnitude = 0;
        for (const char* p = begin; p != end; ++p) {
            const std::uint64_t digit = static_cast<std::uint64_t>(*p - '0');
            if (magnitude > (limit - digit) / 10) {
                return fail();
            }
            magnitude = magnitude * 10 + digit;
        }
        if (negative) {
            result = magnitude == 0 ? 0 : static_cast<std::int64_t>(0u - magnitude);
        } else {
            result = static_cast<std::int64_t>(magnitude);
        }
        return true;
    }

    const char* cur_;
    const char* end_;
};

}  // namespace

bool tryParseDocument(const char* text, std::size_t length, Json& target) {
    Parser parser(text, length);
    Json value;
    if (!parser.parseTop(value)) {
        return false;
    }
    target = std::move(value);
    return true;
}

void parseDocument(const char* text, std::size_t length, Json& target) {
    if (!tryParseDocument(text, length, target)) {
        throw ParseError();
    }
}

}  // namespace detail
}  // namespace json
}  // namespace utils
