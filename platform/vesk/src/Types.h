// Values carried by events and hash arrays, shared by the library and vesk-cli.
#ifndef VESK_SRC_TYPES_H
#define VESK_SRC_TYPES_H

#include <gio/gio.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vesk/vesk.h"

namespace vesk {
namespace detail {

struct Value {
    enum class Kind { Int, String, Blob };
    Kind kind = Kind::String;
    int32_t number = 0;
    std::string text;  // the text, or the bytes of a blob
};

using Hash = std::vector<std::pair<std::string, Value>>;

// Wire forms: a value is a variant "i", "s" or "ay"; a text that is not
// UTF-8 is "(ay)", its bytes. A hash array is "aa{sv}" with the keys of each
// hash in insertion order.
GVariant* toVariant(const Value& value);
// False for a variant of any other type.
bool fromVariant(GVariant* variant, Value& out);

}  // namespace detail
}  // namespace vesk

struct VeskHasharrayStruct {
    std::vector<vesk::detail::Hash> hashes;
};

struct VeskEventStruct {
    std::string source;
    std::string name;
    std::vector<vesk::detail::Value> params;
    size_t next = 0;
};

namespace vesk {
namespace detail {

GVariant* hasharrayToVariant(const VeskHasharrayStruct& array);
// Entries of a type other than int, text or blob are skipped; a body of the
// wrong shape gives false.
bool hasharrayFromVariant(GVariant* variant, VeskHasharrayStruct& out);

// "s:text", "i:12" or "b:<hex>" for printing; texts escape \, newline, tab
// and carriage return.
std::string describe(const Value& value);
std::string escapeText(const std::string& text);

}  // namespace detail
}  // namespace vesk

#endif  // VESK_SRC_TYPES_H
