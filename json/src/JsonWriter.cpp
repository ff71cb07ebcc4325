#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "JsonText.h"
#include "utils/Exception.h"

namespace utils {
namespace json {
namespace detail {

namespace {

using Json = nlohmann::json;

// For each byte: 0 copies it as it is, otherwise the letter of its short
// escape, or 'u' for the \u00XX form.
struct EscapeTable {
    char entry[256];
    constexpr EscapeTable() : entry() {
        for (int c = 0; c < 0x20; ++c) {
            entry[c] = 'u';
        }
        entry[static_cast<unsigned char>('\b')] = 'b';
        entry[static_cast<unsigned char>('\t')] = 't';
        entry[static_cast<unsigned char>('\n')] = 'n';
        entry[static_cast<unsigned char>('\f')] = 'f';
        entry[static_cast<unsigned char>('\r')] = 'r';
        entry[static_cast<unsigned char>('"')] = '"';
        entry[static_cast<unsigned char>('\\')] = '\\';
    }
};
constexpr EscapeTable kEscapes;

void writeString(const std::string& text, std::string& out) {
    static const char kHex[] = "0123456789abcdef";
    out.push_back('"');
    const char* p = text.data();
    const char* end = p + text.size();
    while (p != end) {
        const char* start = p;
        while (p != end && kEscapes.entry[static_cast<unsigned char>(*p)] == 0) {
            ++p;
        }
        out.append(start, static_cast<std::size_t>(p - start));
        if (p == end) {
            break;
        }
        const unsigned char byte = static_cast<unsigned char>(*p++);
        const char escape = kEscapes.entry[byte];
        if (escape == 'u') {
            const char sequence[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
            out.append(sequence, 6);
        } else {
            const char sequence[2] = {'\\', escape};
            out.append(sequence, 2);
        }
    }
    out.push_back('"');
}

void writeInteger(std::int64_t value, std::string& out) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

// Everything but arrays and objects.
template <bool Strict>
void writeScalar(const Json& value, std::string& out) {
    switch (value.type()) {
        case Json::value_t::null:
            out.append("null", 4);
            return;
        case Json::value_t::boolean:
            if (value.get_ref<const Json::boolean_t&>()) {
                out.append("true", 4);
            } else {
                out.append("false", 5);
            }
            return;
        case Json::value_t::number_integer:
            writeInteger(value.get_ref<const Json::number_integer_t&>(), out);
            return;
        case Json::value_t::number_unsigned:
            writeInteger(static_cast<std::int64_t>(value.get_ref<const Json::number_unsigned_t&>()), out);
            return;
        case Json::value_t::number_float: {
            const double number = value.get_ref<const Json::number_float_t&>();
            if (Strict && !std::isfinite(number)) {
                throw std::runtime_error("toJson: JSON object value was a NaN or INF");
            }
            appendShortestDouble(number, out);
            return;
        }
        case Json::value_t::string:
            writeString(value.get_ref<const Json::string_t&>(), out);
            return;
        default:
            throw std::runtime_error("toJson: unsupported node kind");
    }
}

// One open array or object and how far it has been written.
struct OpenContainer {
    const Json* node;
    Json::array_t::const_iterator element;
    Json::object_t::const_iterator member;
};

// Documents built through the API have no depth limit, so the open
// containers are kept on the heap: no depth can exhaust the thread's stack.
template <bool Strict>
void writeValue(const Json& root, std::string& out) {
    std::vector<OpenContainer> open;
    const Json* next = &root;
    for (;;) {
        if (next != nullptr) {
            const Json& value = *next;
            next = nullptr;
            if (value.is_array()) {
                const auto& elements = value.get_ref<const Json::array_t&>();
                out.push_back('[');
                open.push_back(OpenContainer{&value, elements.begin(), {}});
            } else if (value.is_object()) {
                const auto& members = value.get_ref<const Json::object_t&>();
                out.push_back('{');
                open.push_back(OpenContainer{&value, {}, members.begin()});
            } else {
                writeScalar<Strict>(value, out);
            }
        }
        if (open.empty()) {
            return;
        }
        OpenContainer& top = open.back();
        if (top.node->is_array()) {
            const auto& elements = top.node->get_ref<const Json::array_t&>();
            if (top.element == elements.end()) {
                out.push_back(']');
                open.pop_back();
                continue;
            }
            if (top.element != elements.begin()) {
                out.push_back(',');
            }
            next = &*top.element++;
        } else {
            const auto& members = top.node->get_ref<const Json::object_t&>();
            if (top.member == members.end()) {
                out.push_back('}');
                open.pop_back();
                continue;
            }
            if (top.member != members.begin()) {
                out.push_back(',');
            }
            writeString(top.member->first, out);
            out.push_back(':');
            next = &top.member->second;
            ++top.member;
        }
    }
}

// A close guess of the text's length, so that the output grows once
// instead of being copied at every doubling; escapes are rare and may still
// make it grow. Walks without recursion for the same reason as writeValue.
std::size_t estimateLength(const Json& root) {
    std::size_t length = 0;
    std::vector<const Json*> pending{&root};
    while (!pending.empty()) {
        const Json& value = *pending.back();
        pending.pop_back();
        switch (value.type()) {
            case Json::value_t::string:
                length += value.get_ref<const Json::string_t&>().size() + 2;
                break;
            case Json::value_t::array:
                length += 2;
                for (const Json& element : value.get_ref<const Json::array_t&>()) {
                    length += 1;
                    pending.push_back(&element);
                }
                break;
            case Json::value_t::object:
                length += 2;
                for (const auto& member : value.get_ref<const Json::object_t&>()) {
                    length += member.first.size() + 4;
                    pending.push_back(&member.second);
                }
                break;
            case Json::value_t::number_float:
                length += 18;
                break;
            case Json::value_t::number_integer:
            case Json::value_t::number_unsigned: {
                const auto number = static_cast<std::uint64_t>(value.get<std::int64_t>());
                std::uint64_t magnitude = (number >> 63) != 0 ? 0u - number : number;
                std::size_t digits = 2;  // sign and first digit
                while (magnitude >= 10) {
                    magnitude /= 10;
                    ++digits;
                }
                length += digits;
                break;
            }
            default:
                length += 5;
                break;
        }
    }
    return length;
}

}  // namespace

JsonContainer::Type kindOf(const nlohmann::json& node) {
    switch (node.type()) {
        case Json::value_t::null:
            return JsonContainer::NULLT;
        case Json::value_t::array:
            return JsonContainer::ARRAY;
        case Json::value_t::boolean:
            return JsonContainer::BOOL;
        case Json::value_t::number_float:
            return JsonContainer::DOUBLE;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return JsonContainer::INT64;
        case Json::value_t::object:
            return JsonContainer::OBJECT;
        case Json::value_t::string:
            return JsonContainer::STRING;
        default:
            // The library never builds the other kinds of the tree.
            throw utils::Exception("Unsupported JSON node kind");
    }
}

void writeDocument(const nlohmann::json& value, std::string& out) {
    out.reserve(out.size() + estimateLength(value));
    writeValue<true>(value, out);
}

std::string describe(const nlohmann::json& value) {
    std::string out;
    writeValue<false>(value, out);
    return out;
}

}  // namespace detail
}  // namespace json
}  // namespace utils
