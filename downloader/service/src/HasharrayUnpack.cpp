#include "fetchwell/HasharrayUnpack.h"

#include <climits>
#include <cstring>
#include <string>

#include "PagoraUtils/Logger.h"

namespace {

const char* const kTag = "TransportAdaptor";
const int kInfoLevel = 2;
const int kErrorLevel = 10;
const int kMissing = VESK_ERR_KEY_ABSENT;  // 82
const int kUnknownType = 513;

// Writes a value into the record at a byte offset. memcpy, because the
// record is only known as bytes here.
template <typename T>
void Store(void* record, std::size_t offset, const T& value) {
    std::memcpy(static_cast<char*>(record) + offset, &value, sizeof value);
}

void StoreLength(void* record, const HasharrayFieldDescriptor& row, int32_t length) {
    if (row.length != HASHARRAY_NO_LENGTH) {
        Store(record, static_cast<std::size_t>(row.length), length);
    }
}

int Missing(const HasharrayFieldDescriptor& row, const char** missingKey) {
    if (missingKey != nullptr) {
        *missingKey = row.key;
    }
    return kMissing;
}

}  // namespace

int unpackhasharray(const VeskHasharrayStruct* request, int index,
                    const HasharrayFieldDescriptor* table, void* record, const char** missingKey) {
    PagoraUtils::Logger::logInfo("Invoking unpackhasharray", kTag, __LINE__, kInfoLevel);
    if (table == nullptr) {
        return 0;
    }
    for (const HasharrayFieldDescriptor* row = table; row->key != nullptr; ++row) {
        const bool optional = (row->type & HASHARRAY_FIELD_OPTIONAL) != 0;
        const auto type = static_cast<HasharrayFieldType>(row->type & ~HASHARRAY_FIELD_OPTIONAL);
        int rc = VESK_OK;
        int32_t length = 0;
        switch (type) {
        case HasharrayFieldType::STRING: {
            PagoraUtils::Logger::logInfo("Inside string type", kTag, __LINE__, kInfoLevel);
            const char* text = nullptr;
            rc = VeskHasharrayGetString(request, index, row->key, &text);
            if (rc == VESK_OK && text != nullptr) {
                // A bus message is far below 2 GiB, so the length fits.
                length = static_cast<int32_t>(std::strlen(text));
                Store(record, row->field, text);
                if (length == 0 && !optional) {
                    return Missing(*row, missingKey);
                }
            } else {
                rc = rc == VESK_OK ? VESK_ERR_INVALID_ARG : rc;
                Store(record, row->field, static_cast<const char*>(""));
            }
            break;
        }
        case HasharrayFieldType::INT: {
            PagoraUtils::Logger::logInfo("Inside int type", kTag, __LINE__, kInfoLevel);
            int value = 0;
            rc = VeskHasharrayGetInt(request, index, row->key, &value);
            if (rc == VESK_OK) {
                length = static_cast<int32_t>(sizeof(int32_t));
            } else {
                value = 0;
            }
            Store(record, row->field, static_cast<int32_t>(value));
            break;
        }
        case HasharrayFieldType::BLOB: {
            PagoraUtils::Logger::logInfo("Inside blob type", kTag, __LINE__, kInfoLevel);
            const void* value = nullptr;
            std::size_t size = 0;
            rc = VeskHasharrayGetBlob(request, index, row->key, &value, &size);
            if (rc == VESK_OK && size > static_cast<std::size_t>(INT32_MAX)) {
                rc = VESK_ERR_INVALID_ARG;  // its length would not fit the slot
            }
            if (rc == VESK_OK) {
                length = static_cast<int32_t>(size);
                Store(record, row->field, value);
                if (length == 0 && !optional) {
                    return Missing(*row, missingKey);
                }
            }
            break;
        }
        default:
            PagoraUtils::Logger::logInfo("Failied to get the type", kTag, __LINE__, kInfoLevel);
            return kUnknownType;
        }
        if (rc != VESK_OK) {
            StoreLength(record, *row, 0);
            if (rc != kMissing) {
                PagoraUtils::Logger::logError(std::string("unpack failure key = ") + row->key, kTag,
                                              __LINE__, kErrorLevel);
                return rc;
            }
            if (!optional) {
                PagoraUtils::Logger::logInfo(std::string("Unpack missing key = ") + row->key, kTag,
                                             __LINE__, kInfoLevel);
                return Missing(*row, missingKey);
            }
        }
        StoreLength(record, *row, length);
    }
    return 0;
}
