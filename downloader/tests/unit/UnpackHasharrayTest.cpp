#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "TestSupport.h"
#include "fetchwell/HasharrayUnpack.h"

namespace {

const char* const kTag = "TransportAdaptor";

struct Record {
    HasharrayTextField name;
    HasharrayTextField note;
    int32_t count = -1;
    int32_t countLength = -1;
    const void* data = nullptr;
    int32_t dataLength = -1;
    HasharrayTextField last;
};

const HasharrayFieldDescriptor kTable[] = {
    HasharrayTextRow("name", offsetof(Record, name), false),
    HasharrayTextRow("note", offsetof(Record, note), true),
    {"count", offsetof(Record, count), static_cast<std::ptrdiff_t>(offsetof(Record, countLength)),
     static_cast<uint8_t>(HasharrayFieldType::INT) | HASHARRAY_FIELD_OPTIONAL},
    {"data", offsetof(Record, data), static_cast<std::ptrdiff_t>(offsetof(Record, dataLength)),
     static_cast<uint8_t>(HasharrayFieldType::BLOB)},
    HasharrayTextRow("last", offsetof(Record, last), false),
    HasharrayEndRow(),
};

class UnpackHasharrayTest : public ::testing::Test {
protected:
    UnpackHasharrayTest() : array_(VeskHasharrayNew()) {
        int index = -1;
        VeskHasharrayAddHash(array_, &index);
    }
    ~UnpackHasharrayTest() override { VeskHasharrayFree(array_); }

    void PutFullHash() {
        VeskHasharrayPutString(array_, 0, "name", "Harbour");
        VeskHasharrayPutString(array_, 0, "note", "n");
        VeskHasharrayPutInt(array_, 0, "count", 7);
        VeskHasharrayPutBlob(array_, 0, "data", "\x01\x00\x02", 3);
        VeskHasharrayPutString(array_, 0, "last", "z");
    }

    VeskHasharrayStruct* array_;
    Record record_;
    const char* missing_ = nullptr;
    fetchwelltest::LogCapture log_;
};

TEST_F(UnpackHasharrayTest, FillsEveryRowWithItsValueAndLength) {
    PutFullHash();
    ASSERT_EQ(unpackhasharray(array_, 0, kTable, &record_, &missing_), 0);
    EXPECT_EQ(std::string(record_.name.text, record_.name.length), "Harbour");
    EXPECT_EQ(record_.note.length, 1);
    EXPECT_EQ(record_.count, 7);
    EXPECT_EQ(record_.countLength, 4);
    ASSERT_EQ(record_.dataLength, 3);
    EXPECT_EQ(std::memcmp(record_.data, "\x01\x00\x02", 3), 0);
    EXPECT_STREQ(record_.last.text, "z");
    EXPECT_EQ(missing_, nullptr);
    EXPECT_EQ(log_.count("Invoking unpackhasharray", kTag, 2), 1u);
}

TEST_F(UnpackHasharrayTest, AbsentRequiredKeyStopsWith82AndNamesIt) {
    PutFullHash();
    VeskHasharrayStruct* other = VeskHasharrayNew();
    int index = -1;
    VeskHasharrayAddHash(other, &index);
    VeskHasharrayPutString(other, 0, "name", "Harbour");
    // "note" and "count" are optional: absent, they are empty and the unpack
    // goes on, to stop at the required blob.
    EXPECT_EQ(unpackhasharray(other, 0, kTable, &record_, &missing_), 82);
    EXPECT_STREQ(missing_, "data");
    EXPECT_STREQ(record_.note.text, "");
    EXPECT_EQ(record_.note.length, 0);
    EXPECT_EQ(record_.count, 0);
    EXPECT_EQ(record_.countLength, 0);
    EXPECT_EQ(record_.last.text, nullptr);  // after the stop: untouched
    EXPECT_EQ(log_.count("Unpack missing key = data", kTag, 2), 1u);
    // The missing-key pointer may be null.
    EXPECT_EQ(unpackhasharray(other, 0, kTable, &record_, nullptr), 82);
    VeskHasharrayFree(other);
}

TEST_F(UnpackHasharrayTest, EmptyRequiredTextIsMissingWithoutALogLine) {
    PutFullHash();
    VeskHasharrayPutString(array_, 0, "name", "");
    EXPECT_EQ(unpackhasharray(array_, 0, kTable, &record_, &missing_), 82);
    EXPECT_STREQ(missing_, "name");
    EXPECT_EQ(log_.count("Unpack missing key = name", kTag, 2), 0u);
    // An empty optional text is fine.
    VeskHasharrayPutString(array_, 0, "name", "x");
    VeskHasharrayPutString(array_, 0, "note", "");
    EXPECT_EQ(unpackhasharray(array_, 0, kTable, &record_, &missing_), 0);
    EXPECT_EQ(record_.note.length, 0);
}

TEST_F(UnpackHasharrayTest, AValueOfAnotherTypeGivesTheBusCode) {
    PutFullHash();
    VeskHasharrayPutInt(array_, 0, "name", 5);
    EXPECT_EQ(unpackhasharray(array_, 0, kTable, &record_, &missing_), VESK_ERR_TYPE);
    EXPECT_STREQ(record_.name.text, "");
    EXPECT_EQ(record_.name.length, 0);
    EXPECT_EQ(record_.note.text, nullptr);  // rows after it stay empty
    EXPECT_EQ(missing_, nullptr);
    EXPECT_EQ(log_.count("unpack failure key = name", kTag, 10), 1u);
    // A hash index out of range is the library's code too.
    EXPECT_EQ(unpackhasharray(array_, 3, kTable, &record_, &missing_), VESK_ERR_INVALID_ARG);
}

TEST_F(UnpackHasharrayTest, UnknownTypeGives513AndAnEmptyTableGives0) {
    const HasharrayFieldDescriptor odd[] = {
        {"name", offsetof(Record, name), HASHARRAY_NO_LENGTH, 9},
        HasharrayEndRow(),
    };
    PutFullHash();
    EXPECT_EQ(unpackhasharray(array_, 0, odd, &record_, &missing_), 513);
    EXPECT_EQ(log_.count("Failied to get the type", kTag, 2), 1u);
    const HasharrayFieldDescriptor empty[] = {HasharrayEndRow()};
    EXPECT_EQ(unpackhasharray(array_, 0, empty, &record_, &missing_), 0);
}

}  // namespace
