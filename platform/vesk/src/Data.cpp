// Events and hash arrays: plain data, no bus involved.
#include <cstdlib>
#include <cstring>
#include <new>

#include "Types.h"

using vesk::detail::Hash;
using vesk::detail::Value;

namespace vesk {
namespace detail {

GVariant* toVariant(const Value& value) {
    switch (value.kind) {
    case Value::Kind::Int:
        return g_variant_new_int32(value.number);
    case Value::Kind::Blob:
        return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, value.text.data(),
                                         value.text.size(), 1);
    case Value::Kind::String:
        break;
    }
    // D-Bus strings must be UTF-8, but a text here is any bytes up to the
    // NUL (a title cut at a byte limit can end inside a character). Such a
    // text travels as its bytes in a one-member tuple, which no other value
    // uses, so the receiver gets the same bytes back as a text.
    const size_t length = std::strlen(value.text.c_str());
    if (!g_utf8_validate(value.text.data(), static_cast<gssize>(length), nullptr)) {
        GVariant* bytes =
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, value.text.data(), length, 1);
        return g_variant_new_tuple(&bytes, 1);
    }
    return g_variant_new_string(value.text.c_str());
}

bool fromVariant(GVariant* variant, Value& out) {
    if (g_variant_is_of_type(variant, G_VARIANT_TYPE_INT32)) {
        out.kind = Value::Kind::Int;
        out.number = g_variant_get_int32(variant);
        out.text.clear();
        return true;
    }
    if (g_variant_is_of_type(variant, G_VARIANT_TYPE_STRING)) {
        out.kind = Value::Kind::String;
        out.text = g_variant_get_string(variant, nullptr);
        return true;
    }
    if (g_variant_is_of_type(variant, G_VARIANT_TYPE("(ay)"))) {
        GVariant* bytes = g_variant_get_child_value(variant, 0);
        gsize n = 0;
        const void* data = g_variant_get_fixed_array(bytes, &n, 1);
        // Readers get the text through a C string: a NUL inside would cut
        // it short without a word, so such a value is not a text at all.
        const bool text = n == 0 || std::memchr(data, '\0', n) == nullptr;
        if (text) {
            out.kind = Value::Kind::String;
            out.text.assign(static_cast<const char*>(data), n);
        }
        g_variant_unref(bytes);
        return text;
    }
    if (g_variant_is_of_type(variant, G_VARIANT_TYPE_BYTESTRING)) {
        gsize n = 0;
        const void* data = g_variant_get_fixed_array(variant, &n, 1);
        out.kind = Value::Kind::Blob;
        out.text.assign(static_cast<const char*>(data), n);
        return true;
    }
    return false;
}

GVariant* hasharrayToVariant(const VeskHasharrayStruct& array) {
    GVariantBuilder outer;
    g_variant_builder_init(&outer, G_VARIANT_TYPE("aa{sv}"));
    for (const Hash& hash : array.hashes) {
        g_variant_builder_open(&outer, G_VARIANT_TYPE("a{sv}"));
        for (const auto& entry : hash) {
            g_variant_builder_add(&outer, "{sv}", entry.first.c_str(), toVariant(entry.second));
        }
        g_variant_builder_close(&outer);
    }
    return g_variant_builder_end(&outer);
}

bool hasharrayFromVariant(GVariant* variant, VeskHasharrayStruct& out) {
    if (!g_variant_is_of_type(variant, G_VARIANT_TYPE("aa{sv}"))) {
        return false;
    }
    out.hashes.clear();
    GVariantIter hashes;
    g_variant_iter_init(&hashes, variant);
    GVariant* hashVariant = nullptr;
    while ((hashVariant = g_variant_iter_next_value(&hashes)) != nullptr) {
        Hash hash;
        GVariantIter entries;
        g_variant_iter_init(&entries, hashVariant);
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_next(&entries, "{&sv}", &key, &value)) {
            Value v;
            if (fromVariant(value, v)) {
                // A peer may repeat a key; the last one counts, as with puts.
                bool replaced = false;
                for (auto& entry : hash) {
                    if (entry.first == key) {
                        entry.second = std::move(v);
                        replaced = true;
                        break;
                    }
                }
                if (!replaced) {
                    hash.emplace_back(key, std::move(v));
                }
            }
            g_variant_unref(value);
        }
        g_variant_unref(hashVariant);
        out.hashes.push_back(std::move(hash));
    }
    return true;
}

std::string escapeText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string describe(const Value& value) {
    switch (value.kind) {
    case Value::Kind::Int:
        return "i:" + std::to_string(value.number);
    case Value::Kind::Blob: {
        static const char digits[] = "0123456789abcdef";
        std::string out = "b:";
        for (unsigned char c : value.text) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    }
    case Value::Kind::String:
        break;
    }
    return "s:" + escapeText(value.text);
}

}  // namespace detail
}  // namespace vesk

namespace {

const Value* findValue(const VeskHasharrayStruct* array, int index, const char* key, int& rc) {
    if (array == nullptr || key == nullptr || index < 0 ||
        static_cast<size_t>(index) >= array->hashes.size()) {
        rc = VESK_ERR_INVALID_ARG;
        return nullptr;
    }
    for (const auto& entry : array->hashes[static_cast<size_t>(index)]) {
        if (entry.first == key) {
            rc = VESK_OK;
            return &entry.second;
        }
    }
    rc = VESK_ERR_KEY_ABSENT;
    return nullptr;
}

int putValue(VeskHasharrayStruct* array, int index, const char* key, Value&& value) {
    // Keys travel as D-Bus strings, which must be UTF-8; unlike a value, a
    // key cannot be mended without changing which key it is.
    if (array == nullptr || key == nullptr || !g_utf8_validate(key, -1, nullptr) || index < 0 ||
        static_cast<size_t>(index) >= array->hashes.size()) {
        return VESK_ERR_INVALID_ARG;
    }
    try {
        Hash& hash = array->hashes[static_cast<size_t>(index)];
        for (auto& entry : hash) {
            if (entry.first == key) {
                entry.second = std::move(value);
                return VESK_OK;
            }
        }
        hash.emplace_back(key, std::move(value));
        return VESK_OK;
    } catch (const std::bad_alloc&) {
        return VESK_ERR_INVALID_ARG;
    }
}

int addParam(VeskEventStruct* event, Value&& value) {
    if (event == nullptr) {
        return VESK_ERR_INVALID_ARG;
    }
    try {
        event->params.push_back(std::move(value));
        return VESK_OK;
    } catch (const std::bad_alloc&) {
        return VESK_ERR_INVALID_ARG;
    }
}

const Value* nextParam(VeskEventStruct* event, Value::Kind kind, int& rc) {
    if (event == nullptr) {
        rc = VESK_ERR_INVALID_ARG;
        return nullptr;
    }
    if (event->next >= event->params.size()) {
        rc = VESK_ERR_NO_MORE_PARAMS;
        return nullptr;
    }
    const Value& value = event->params[event->next];
    if (value.kind != kind) {
        rc = VESK_ERR_TYPE;
        return nullptr;
    }
    ++event->next;
    rc = VESK_OK;
    return &value;
}

}  // namespace

extern "C" {

void VeskEventFree(VeskEventStruct* event) {
    delete event;
}

const char* VeskGetEventSource(const VeskEventStruct* event) {
    return event == nullptr ? nullptr : event->source.c_str();
}

const char* VeskGetEventName(const VeskEventStruct* event) {
    return event == nullptr ? nullptr : event->name.c_str();
}

int VeskAddIntParam(VeskEventStruct* event, int value) {
    Value v;
    v.kind = Value::Kind::Int;
    v.number = value;
    return addParam(event, std::move(v));
}

int VeskAddStringParam(VeskEventStruct* event, const char* value) {
    if (value == nullptr) {
        return VESK_ERR_INVALID_ARG;
    }
    Value v;
    v.kind = Value::Kind::String;
    v.text = value;
    return addParam(event, std::move(v));
}

int VeskGetIntParam(VeskEventStruct* event, int* value) {
    if (value == nullptr) {
        return VESK_ERR_INVALID_ARG;
    }
    int rc = VESK_OK;
    const Value* v = nextParam(event, Value::Kind::Int, rc);
    if (v != nullptr) {
        *value = v->number;
    }
    return rc;
}

int VeskGetStringParam(VeskEventStruct* event, const char** value) {
    if (value == nullptr) {
        return VESK_ERR_INVALID_ARG;
    }
    int rc = VESK_OK;
    const Value* v = nextParam(event, Value::Kind::String, rc);
    if (v != nullptr) {
        *value = v->text.c_str();
    }
    return rc;
}

int VeskRewindParams(VeskEventStruct* event) {
    if (event == nullptr) {
        return VESK_ERR_INVALID_ARG;
    }
    event->next = 0;
    return VESK_OK;
}

VeskHasharrayStruct* VeskHasharrayNew(void) {
    return new (std::nothrow) VeskHasharrayStruct();
}

void VeskHasharrayFree(VeskHasharrayStruct* array) {
    delete array;
}

int VeskHasharrayGetHashCount(const VeskHasharrayStruct* array) {
    return array == nullptr ? 0 : static_cast<int>(array->hashes.size());
}

int VeskHasharrayAddHash(VeskHasharrayStruct* array, int* index) {
    if (array == nullptr || index == nullptr) {
        return VESK_ERR_INVALID_ARG;
    }
    try {
        array->hashes.emplace_back();
    } catch (const std::bad_alloc&) {
        return VESK_ERR_INVALID_ARG;
    }
    *index = static_cast<int>(array->hashes.size() - 1);
    return VESK_OK;
}

int VeskHasharrayGetString(const VeskHasharrayStruct* array, int index, const char* key,
                           const char** value) {
    if (value == nullptr) {
        return VESK_ERR_INVALID_ARG;
    }
    int rc = VESK_OK;
    const Value* v = findValue(array, index, key, rc);
    if (v == nullptr) {
        return rc;
    }
    if (v->kind != Value::Kind::String) {
        return VESK_ERR_TYPE;
    }
    *value = v->text.c_str();
    return VESK_OK;
}

int VeskHasharrayGetInt(const VeskHasharrayStruct* array, int index, const char* key,
                        int* value) {
    if (value == nullptr) {
        return VESK_ERR_INVALID_ARG;
    }
    int rc = VESK_OK;
    const Value* v = findValue(array, index, key, rc);
    if (v == nullptr) {
        return rc;
    }
    if (v->kind != Value::Kind::Int) {
        return VESK_ERR_TYPE;
    }
    *value = v->number;
    return VESK_OK;
}

int VeskHasharrayGetBlob(const VeskHasharrayStruct* array, int index, const char* key,
                         const void** value, size_t* length) {
    if (value == nullptr || length == nullptr) {
        return VESK_ERR_INVALID_ARG;
    }
    int rc = VESK_OK;
    const Value* v = findValue(array, index, key, rc);
    if (v == nullptr) {
        return rc;
    }
    if (v->kind != Value::Kind::Blob) {
        return VESK_ERR_TYPE;
    }
    *value = v->text.data();
    *length = v->text.size();
    return VESK_OK;
}

int VeskHasharrayPutString(VeskHasharrayStruct* array, int index, const char* key,
                           const char* value) {
    if (value == nullptr) {
        return VESK_ERR_INVALID_ARG;
    }
    Value v;
    v.kind = Value::Kind::String;
    v.text = value;
    return putValue(array, index, key, std::move(v));
}

int VeskHasharrayPutInt(VeskHasharrayStruct* array, int index, const char* key, int value) {
    Value v;
    v.kind = Value::Kind::Int;
    v.number = value;
    return putValue(array, index, key, std::move(v));
}

int VeskHasharrayPutBlob(VeskHasharrayStruct* array, int index, const char* key,
                         const void* value, size_t length) {
    if (value == nullptr && length != 0) {
        return VESK_ERR_INVALID_ARG;
    }
    Value v;
    v.kind = Value::Kind::Blob;
    if (length != 0) {
        v.text.assign(static_cast<const char*>(value), length);
    }
    return putValue(array, index, key, std::move(v));
}

}  // extern "C"
