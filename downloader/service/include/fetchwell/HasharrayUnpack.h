// Unpacking a bus request (a hash array) into a plain record under a table
// that names, for each key, where its value goes. The values stay owned by
// the hash array: a record is valid only while the request is.
// unpackhasharray keeps no state: safe from any thread, on distinct records.
#ifndef FETCHWELL_HASHARRAYUNPACK_H
#define FETCHWELL_HASHARRAYUNPACK_H

#include <cstddef>
#include <cstdint>

#include "vesk/vesk.h"

// The value's type; the byte of a row may add HASHARRAY_FIELD_OPTIONAL.
enum class HasharrayFieldType : uint8_t {
    INT = 0,     // an int32_t in the record
    STRING = 1,  // a const char* in the record
    BLOB = 2,    // a const void* in the record (its length in the length slot)
};

// Top bit of a row's type byte: the key may be absent.
constexpr uint8_t HASHARRAY_FIELD_OPTIONAL = 0x80;
// A row whose field has no length slot.
constexpr std::ptrdiff_t HASHARRAY_NO_LENGTH = -1;

// A text of a request: no text and length 0 until unpacked.
struct HasharrayTextField {
    const char* text = nullptr;
    int32_t length = 0;
};

// One row of a table; a row with a null key ends the table.
struct HasharrayFieldDescriptor {
    const char* key;
    std::size_t field;      // offset of the value in the record
    std::ptrdiff_t length;  // offset of the int32_t length slot, or HASHARRAY_NO_LENGTH
    uint8_t type;           // a HasharrayFieldType, possibly | HASHARRAY_FIELD_OPTIONAL
};

// The row of a HasharrayTextField at offset `field` of its record.
constexpr HasharrayFieldDescriptor HasharrayTextRow(const char* key, std::size_t field,
                                                    bool optional) {
    return HasharrayFieldDescriptor{
        key, field + offsetof(HasharrayTextField, text),
        static_cast<std::ptrdiff_t>(field + offsetof(HasharrayTextField, length)),
        static_cast<uint8_t>(static_cast<uint8_t>(HasharrayFieldType::STRING) |
                             (optional ? HASHARRAY_FIELD_OPTIONAL : 0))};
}

// The end row of a table.
constexpr HasharrayFieldDescriptor HasharrayEndRow() {
    return HasharrayFieldDescriptor{nullptr, 0, HASHARRAY_NO_LENGTH, 0};
}

// Fills `record` from hash `index` of `request`, row by row in table order.
// Returns 0 when every row was read; 82 when a required key is absent or
// holds an empty text or blob (its key then goes to *missingKey when that is
// not null); 513 at a row of an unknown type; any other non-zero value is
// the bus library's code for a key it could not read. The rows after the
// one that stopped the unpack are left as they were.
int unpackhasharray(const VeskHasharrayStruct* request, int index,
                    const HasharrayFieldDescriptor* table, void* record, const char** missingKey);

#endif  // FETCHWELL_HASHARRAYUNPACK_H
