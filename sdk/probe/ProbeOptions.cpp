#include "ProbeOptions.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <set>
#include <vector>

namespace psdk {
namespace presets {
namespace {

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// Each reader below returns why `text` is refused, or "" once `out` holds
// it.

// A whole decimal int32; nothing else.
std::string ParseInt(const std::string& text, int32_t& out)
{
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-')) {
        return "not a whole decimal number";
    }
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0') {
        return "not a whole decimal number";
    }
    if (errno != 0 || value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
        return "beyond the 32-bit range, -2147483648 to 2147483647";
    }
    out = static_cast<int32_t>(value);
    return "";
}

// A bit set of 32 bits, decimal or "0x" hex; kept in the context's int32
// with the same bits (0xffffffff is -1 there).
std::string ParseBits(const std::string& text, int32_t& out)
{
    const char* const range = "a bit set is 0 to 4294967295 (0xffffffff), decimal or 0x hex";
    int base = 10;
    std::string digits = text;
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) {
        base = 16;
        digits = text.substr(2);
    }
    if (!digits.empty() && digits[0] == '-') {
        return std::string("negative: ") + range;
    }
    if (digits.empty() || !std::isxdigit(static_cast<unsigned char>(digits[0]))) {
        return std::string("not a number: ") + range;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(digits.c_str(), &end, base);
    if (*end != '\0') {
        return std::string("not a number: ") + range;
    }
    if (errno != 0 || value > std::numeric_limits<uint32_t>::max()) {
        return std::string("beyond 32 bits: ") + range;
    }
    out = static_cast<int32_t>(static_cast<uint32_t>(value));
    return "";
}

std::string ParseFloat(const std::string& text, float& out)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) {
        return "not a decimal number";
    }
    errno = 0;
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    if (*end != '\0' || end == text.c_str()) {
        return "not a decimal number";
    }
    if (!std::isfinite(value)) {
        // Beyond the range, strtof answers infinity and says so.
        return errno == ERANGE ? "beyond the float range, at most 3.4e+38 either way" : "not a finite number";
    }
    if (errno == ERANGE) {
        return "too close to 0 for a float, at least 1.2e-38 either way, or 0";
    }
    out = value;
    return "";
}

std::string ParseToggle(const std::string& text, ToggleStatus& out)
{
    if (text == "on") {
        out = ToggleStatus::ON;
        return "";
    }
    if (text == "off") {
        out = ToggleStatus::OFF;
        return "";
    }
    return "on or off";
}

// `reason` of the part named `part`, or "" when there is none.
std::string OfPart(const char* part, const std::string& reason)
{
    return reason.empty() ? reason : std::string(part) + ": " + reason;
}

std::string ParseValue(const std::string& option, const std::string& value, ProbeOptions& options)
{
    if (option == "--device") {
        return ParseInt(value, options.device.device_type);
    }
    if (option == "--dpi") {
        return ParseInt(value, options.device.display_dpi);
    }
    if (option == "--scale") {
        return ParseFloat(value, options.device.scale_factor);
    }
    if (option == "--view") {
        const std::vector<std::string> parts = Split(value, 'x');
        if (parts.size() != 3) {
            return "W, H and O joined by x";
        }
        std::string reason = OfPart("W", ParseInt(parts[0], options.view.view_width));
        if (reason.empty()) {
            reason = OfPart("H", ParseInt(parts[1], options.view.view_height));
        }
        if (reason.empty()) {
            reason = OfPart("O", ParseInt(parts[2], options.view.orientation_mode));
        }
        return reason;
    }
    if (option == "--book") {
        const std::vector<std::string> parts = Split(value, ',');
        if (parts.size() != 4) {
            return "FMT, CONTENT, LANG and FLAGS joined by commas";
        }
        options.book.book_language = parts[2];
        std::string reason = OfPart("FMT", ParseInt(parts[0], options.book.book_format_type));
        if (reason.empty()) {
            reason = OfPart("CONTENT", ParseInt(parts[1], options.book.book_content_type));
        }
        if (reason.empty()) {
            reason = OfPart("FLAGS", ParseBits(parts[3], options.book.book_flags));
        }
        return reason;
    }
    if (option == "--ruler") {
        return ParseToggle(value, options.preset.ruler);
    }
    if (option == "--show-media") {
        return ParseToggle(value, options.preset.show_media);
    }
    if (option == "--scrolling") {
        return ParseToggle(value, options.preset.scrolling);
    }
    if (option == "--orientation") {
        PageOrientationModeType mode = PageOrientationModeType::INVALID;
        if (!PageOrientationModeTypeFromString(value, mode) || mode == PageOrientationModeType::INVALID) {
            return "PORTRAIT, PORTRAIT_DOWN, LANDSCAPE, LANDSCAPE_LEFT, SYSTEM or NONE (or in lower case)";
        }
        options.preset.orientation = mode;
        return "";
    }
    if (option == "--font-size") {
        return ParseFloat(value, options.preset.font_size);
    }
    if (option == "--margins") {
        const std::vector<std::string> parts = Split(value, ',');
        if (parts.size() != 2) {
            return "L and R joined by a comma";
        }
        std::string reason = OfPart("L", ParseFloat(parts[0], options.preset.margins.left));
        if (reason.empty()) {
            reason = OfPart("R", ParseFloat(parts[1], options.preset.margins.right));
        }
        return reason;
    }
    if (option == "--root") {
        options.root = value;
        return value.empty() ? "a folder, not empty" : "";
    }
    return "unknown option";
}

// Why the value just read for `option` means nothing to the rule book, or ""
// when it is in the range its context allows. Only what no device, book or
// view can have is refused: "not set" and "none" stay, as the contexts
// know them.
std::string OutOfRange(const std::string& option, const ProbeOptions& options)
{
    if (option == "--device" && (options.device.device_type < 0 || options.device.device_type > 4)) {
        return "a device type is 0 (none), 1 or 2 (Android), 3 (e-ink device) or 4 (iOS)";
    }
    if (option == "--dpi" && options.device.display_dpi < 1) {
        return "a display density is at least 1 dot per inch";
    }
    if (option == "--scale" && !(options.device.scale_factor > 0.0f)) {
        return "a scale factor is above 0";
    }
    if (option == "--view") {
        const ViewContext& view = options.view;
        const auto pixels = [](int32_t length) { return length >= 1 || length == -1; };
        if (!pixels(view.view_width) || !pixels(view.view_height)) {
            return "a view's width and height are pixels from 1, or -1 for not set";
        }
        // Every orientation the enumeration has: the rule book reads 5 and 6
        // by their names (SYSTEM, NONE), and an iOS view in either resolves
        // unlike a portrait or landscape one.
        if (view.orientation_mode < 0 || view.orientation_mode > 6) {
            return "an orientation is 1 or 2 (portrait), 3 or 4 (landscape), 5 (system), 6 (none), or 0 for not set";
        }
    }
    if (option == "--book") {
        if (options.book.book_format_type < 0 || options.book.book_format_type > 8) {
            return "a book format is 0 to 8";
        }
        if (options.book.book_content_type < 0 || options.book.book_content_type > 11) {
            return "a content type is 0 to 11";
        }
    }
    if (option == "--font-size" && !(options.preset.font_size > 0.0f)) {
        return "a font size is above 0 points";
    }
    if (option == "--margins" && !(options.preset.margins.left >= 0.0f && options.preset.margins.right >= 0.0f)) {
        return "a margin is 0 or more";
    }
    return "";
}

} // namespace

bool ParseProbeOptions(int argc, const char* const* argv, ProbeOptions& options, std::string& error)
{
    static const std::set<std::string> kKnown = {"--device",     "--dpi",     "--scale",      "--view",
                                                 "--book",       "--ruler",   "--show-media", "--scrolling",
                                                 "--orientation", "--font-size", "--margins", "--root"};
    std::set<std::string> given;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (kKnown.count(option) == 0) {
            error = "unknown option " + option;
            return false;
        }
        if (i + 1 >= argc) {
            error = option + " needs a value";
            return false;
        }
        const std::string value = argv[++i];
        std::string reason = ParseValue(option, value, options);
        if (reason.empty()) {
            reason = OutOfRange(option, options);
        }
        if (!reason.empty()) {
            error = "bad value for " + option + ": " + value + " (" + reason + ")";
            return false;
        }
        given.insert(option);
    }
    for (const char* required : {"--device", "--dpi", "--scale", "--view", "--book"}) {
        if (given.count(required) == 0) {
            error = std::string(required) + " is required";
            return false;
        }
    }
    return true;
}

std::string ProbeUsage()
{
    return "usage: psdk_probe --device N --dpi N --scale F --view WxHxO --book FMT,CONTENT,LANG,FLAGS\n"
           "                  [--ruler on|off] [--show-media on|off] [--scrolling on|off]\n"
           "                  [--orientation NAME] [--font-size PT] [--margins L,R] [--root DIR]\n"
           "Prints what the rule book offers for the given device, view and book: the supported,\n"
           "visible and enabled settings, the defaults per preset type, the ramps and the fonts.\n"
           "Numbers are decimal; FLAGS may also be 0x hex. The ranges:\n"
           "  --device      0-4: 0 none, 1 and 2 Android, 3 e-ink device, 4 iOS\n"
           "  --dpi         from 1\n"
           "  --scale       above 0, up to 3.4e+38\n"
           "  --view        W and H from 1 (or -1, not set); O 0-6: 1 and 2 portrait, 3 and 4\n"
           "                landscape, 5 system, 6 none, 0 not set\n"
           "  --book        FMT 0-8: 0 invalid, 1 ZV, 2 QL8, 3 TARN7, 4 CORUND, 5 VORNA, 6 PDF, 7 DWK,\n"
           "                8 ZVOP; CONTENT 0-11: 0 invalid, 1 animated, 2 childrens, 3 comic,\n"
           "                4 dictionary, 5 fixed, 6 magazine, 7 manga, 8 newspaper, 9 periodical,\n"
           "                10 personal document, 11 reflowable; FLAGS any bits of 32, 0 to 4294967295\n"
           "                (0xffffffff): 0x01 publisher font, 0x02 no orientation choice, 0x04 sonvia\n"
           "                companion, 0x08 page numbers, 0x10 chapters, 0x20 vertical, 0x80 restricted\n"
           "  --orientation PORTRAIT, PORTRAIT_DOWN, LANDSCAPE, LANDSCAPE_LEFT, SYSTEM or NONE\n"
           "                (or in lower case)\n"
           "  --font-size   above 0, up to 3.4e+38\n"
           "  --margins     L and R from 0\n"
           "The active preset answers the values given (ruler, media and scrolling off, PORTRAIT,\n"
           "16 pt and margins 0,0 unless told) and no font. --root puts the device's files under DIR.\n";
}

} // namespace presets
} // namespace psdk
