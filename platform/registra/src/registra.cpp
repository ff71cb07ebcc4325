#include "registra/registra.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

// The handle carries nothing today; it exists so that callers keep the
// open/use/close discipline a registry backed by a store would need.
struct RegRegistry {
    int unused = 0;
};

namespace {

struct Entry {
    const char* mediaType;
    const char* extension;
};

// Media types in lower case, as the lookup folds its argument. Beside the
// common types: the book types the content servers send, and the voucher
// type that the download service asks for by name.
constexpr Entry kTable[] = {
    {"application/epub+zip", "epub"},
    {"application/x-com.zentro.drm.voucher@1.0", "voucher"},
    {"application/pdf", "pdf"},
    {"image/jpeg", "jpg"},
    {"image/png", "png"},
    {"image/gif", "gif"},
    {"image/bmp", "bmp"},
    {"image/webp", "webp"},
    {"image/tiff", "tif"},
    {"image/svg+xml", "svg"},
    {"text/plain", "txt"},
    {"application/json", "json"},
    {"application/octet-stream", "bin"},
    {"application/x-zvx", "zvx"},
};

// "Text/Plain ; charset=x" -> "text/plain".
std::string bareType(const char* mediaType) {
    std::string type(mediaType, std::strcspn(mediaType, ";"));
    const std::size_t first = type.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return std::string();
    }
    const std::size_t last = type.find_last_not_of(" \t");
    type = type.substr(first, last - first + 1);
    for (char& c : type) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return type;
}

}  // namespace

extern "C" {

int RegOpenRegistry(RegHandle* handle) {
    if (handle == nullptr) {
        return REG_ERR_INVALID_ARG;
    }
    *handle = new (std::nothrow) RegRegistry();
    return *handle != nullptr ? REG_OK : REG_ERR_NO_MEMORY;
}

int RegGetExtension(RegHandle handle, const char* mediaType, char** extension) {
    if (handle == nullptr || mediaType == nullptr || extension == nullptr) {
        return REG_ERR_INVALID_ARG;
    }
    *extension = nullptr;
    try {
        const std::string type = bareType(mediaType);
        for (const Entry& entry : kTable) {
            if (type == entry.mediaType) {
                *extension = strdup(entry.extension);
                return *extension != nullptr ? REG_OK : REG_ERR_NO_MEMORY;
            }
        }
    } catch (const std::bad_alloc&) {
        return REG_ERR_NO_MEMORY;
    }
    return REG_ERR_NOT_FOUND;
}

int RegCloseRegistry(RegHandle handle) {
    delete handle;
    return REG_OK;
}

}  // extern "C"
