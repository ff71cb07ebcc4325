#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "utils/json/JsonContainer.h"

namespace utils {
namespace json {
namespace detail {

// The kind of a node of the tree.
JsonContainer::Type kindOf(const nlohmann::json& node);

// Replaces `target` with the document that `text` describes. Throws
// ParseError on malformed input; allocation failures pass through.
struct ParseError {};
void parseDocument(const char* text, std::size_t length, nlohmann::json& target);
// The same without the exception: false on malformed input, `target`
// unchanged.
bool tryParseDocument(const char* text, std::size_t length, nlohmann::json& target);

// Appends the compact text of `value`. A NaN or infinite double throws
// std::runtime_error, as the text would not be JSON.
void writeDocument(const nlohmann::json& value, std::string& out);

// The same text, but NaN and infinities spelled as words; used in messages,
// which must never fail themselves.
std::string describe(const nlohmann::json& value);

// Shortest text that reads back as the same double, with Infinity and NaN.
void appendShortestDouble(double value, std::string& out);

// Lenient number reading of a text, as typed reads use it. False when the
// text holds no number (or anything but blanks around it).
bool readNumberText(const std::string& text, double& result);

// Truth words of typed reads. False when the text is not one.
bool readTruthWord(const std::string& text, bool& result);

}  // namespace detail
}  // namespace json
}  // namespace utils
