#include "migration/JavaDataReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

#include <sys/types.h>

#include "pndk/core/Logger.h"

namespace psdk {
namespace presets {
namespace {

using pndk::core::Logger;

constexpr const char* kTag = "JavaDataReader";
constexpr int kError = 2;
constexpr int kInfo = 4;

constexpr std::uint8_t kTagBool = 0x00;
constexpr std::uint8_t kTagInt = 0x01;
constexpr std::uint8_t kTagLong = 0x02;
constexpr std::uint8_t kTagText = 0x03;
constexpr std::uint8_t kTagDouble = 0x04;
constexpr std::uint8_t kTagKey = 0xFE;
constexpr std::uint8_t kTagStop = 0xFF;

constexpr std::int32_t kV3EntryCount = 11;

constexpr const char* kTimerModelKey = "timer.model";
constexpr const char* kAverageCalculatorKey = "timer.average.calculator";
constexpr const char* kNormalEntryKey = "timer.average.calculator.distribution.normal";
constexpr const char* kOutlierEntryKey = "timer.average.calculator.outliers";

// The fewest bytes an entry of a timer model can take, so that a count
// from the file is checked against what is left before the walk.
constexpr std::int64_t kIntItemBytes = 5;
constexpr std::int64_t kWideItemBytes = 9; // long or double
constexpr std::int64_t KeyItemBytes(const char* name)
{
    return 4 + static_cast<std::int64_t>(std::char_traits<char>::length(name));
}
constexpr std::int64_t kNormalEntryBytes = KeyItemBytes(kNormalEntryKey) + kWideItemBytes + 2 * kWideItemBytes + 1;
constexpr std::int64_t kOutlierEntryBytes = KeyItemBytes(kOutlierEntryKey) + kIntItemBytes + 1;

std::int32_t BigEndian32(const std::uint8_t* bytes)
{
    const std::uint32_t value = (static_cast<std::uint32_t>(bytes[0]) << 24) |
                                (static_cast<std::uint32_t>(bytes[1]) << 16) |
                                (static_cast<std::uint32_t>(bytes[2]) << 8) | static_cast<std::uint32_t>(bytes[3]);
    return static_cast<std::int32_t>(value);
}

// Reads a count item and tells whether that many entries of at least
// `entryBytes` each can follow. A count of 0 or less means none.
bool ReadEntryCount(JavaDataReader& reader, std::int64_t entryBytes, std::int32_t& count)
{
    const std::int32_t at = reader.Offset();
    count = reader.ReadInt();
    if (reader.HasError()) {
        return false;
    }
    if (count <= 0) {
        count = 0;
        return true;
    }
    if (static_cast<std::int64_t>(count) * entryBytes > reader.Remaining()) {
        reader.ReportError("SkipTimerModel", at);
        return false;
    }
    return true;
}

bool SkipDoubleList(JavaDataReader& reader)
{
    std::int32_t count = 0;
    if (!ReadEntryCount(reader, kWideItemBytes, count)) {
        return false;
    }
    for (std::int32_t i = 0; i < count && !reader.HasError(); ++i) {
        reader.SkipDouble();
    }
    return !reader.HasError();
}

} // namespace

std::optional<std::vector<std::uint8_t>> ReadFileBytes(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        Logger::Log(kError, kTag, "Unable to read from file: %s", path);
        return std::nullopt;
    }
    off_t size = -1;
    if (::fseeko(file, 0, SEEK_END) == 0) {
        size = ::ftello(file);
    }
    if (size < 0 || size > kMaxLegacyFileBytes || ::fseeko(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        Logger::Log(kError, kTag, "Unable to read from file: %s", path);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size), 0);
    const std::size_t read = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    Logger::Log(kInfo, kTag, "%d/%d bytes_ read from %s", static_cast<int>(read), static_cast<int>(size), path);
    return bytes;
}

JavaDataReader::JavaDataReader(const char* path) : bytes_(ReadFileBytes(path))
{
    size_ = bytes_ ? static_cast<std::int32_t>(bytes_->size()) : 0;
}

JavaDataReader::JavaDataReader(std::vector<std::uint8_t> bytes)
{
    // Bytes from elsewhere (tests, the fuzzer) keep to the cap of a file,
    // so that the byte count always fits its 32 bits.
    if (bytes.size() > static_cast<std::size_t>(kMaxLegacyFileBytes)) {
        Logger::Log(kError, kTag, "Unable to read from file: %s", "(buffer)");
        return;
    }
    bytes_ = std::move(bytes);
    size_ = static_cast<std::int32_t>(bytes_->size());
}

void JavaDataReader::ReportError(const char* operation, std::int32_t offset)
{
    Logger::Log(kError, kTag, "%s(): Data Read Error at offset %d", operation, offset);
    error_ = true;
}

bool JavaDataReader::Available(std::int64_t count, const char* operation)
{
    if (static_cast<std::int64_t>(offset_) + count <= size_) {
        return true;
    }
    ReportError(operation, offset_);
    offset_ = size_;
    return false;
}

bool JavaDataReader::ReadFixed(std::uint8_t tag, std::int32_t itemSize, const char* operation,
                               const std::uint8_t*& payload)
{
    if (!Available(itemSize, operation)) {
        return false;
    }
    const std::uint8_t* item = bytes_->data() + offset_;
    if (item[0] != tag) {
        ReportError(operation, offset_);
    }
    payload = item + 1;
    offset_ += itemSize;
    return true;
}

bool JavaDataReader::FindKey(const char* name)
{
    if (!bytes_) {
        return false;
    }
    const std::size_t length = std::strlen(name);
    if (length > 255) {
        return false;
    }
    std::vector<std::uint8_t> pattern = {0x00, 0x00, static_cast<std::uint8_t>(length)};
    pattern.insert(pattern.end(), name, name + length);
    const auto begin = bytes_->begin();
    const auto found = std::search(begin, bytes_->end(),
                                   std::boyer_moore_horspool_searcher<std::vector<std::uint8_t>::iterator>(
                                       pattern.begin(), pattern.end()));
    if (found == bytes_->end()) {
        return false;
    }
    const std::int32_t position = static_cast<std::int32_t>(found - begin);
    offset_ = position + static_cast<std::int32_t>(pattern.size());
    Logger::Log(kInfo, kTag, "Found key [%s] at offset %d, set offset to %d", name, position, offset_);
    return true;
}

void JavaDataReader::SkipKey(const char* name)
{
    const std::size_t length = std::strlen(name);
    const std::int64_t itemSize = 4 + static_cast<std::int64_t>(length);
    if (!Available(itemSize, "SkipKey")) {
        return;
    }
    const std::uint8_t* item = bytes_->data() + offset_;
    if (length > 255 || item[0] != kTagKey || item[1] != 0 || item[2] != 0 || item[3] != length ||
        std::memcmp(item + 4, name, length) != 0) {
        ReportError("SkipKey", offset_);
    }
    offset_ += static_cast<std::int32_t>(itemSize);
}

std::string JavaDataReader::ReadUTF()
{
    // The item's size depends on its own bytes: each is checked to lie
    // within the data before it is looked at, and the whole item before any
    // fault of its content is reported.
    if (!Available(2, "ReadUTF")) {
        return std::string();
    }
    const std::uint8_t* item = bytes_->data() + offset_;
    const bool nullText = item[1] == 1;
    std::int32_t length = 0;
    if (!nullText) {
        if (!Available(4, "ReadUTF")) {
            return std::string();
        }
        length = item[3];
        if (!Available(4 + length, "ReadUTF")) {
            return std::string();
        }
    }
    if (item[0] != kTagText) {
        ReportError("ReadUTF", offset_);
    }
    if (nullText) {
        offset_ += 2;
        return std::string();
    }
    if (item[1] != 0 || item[2] != 0) {
        ReportError("ReadUTF", offset_);
    }
    const char* text = reinterpret_cast<const char*>(item + 4);
    const char* end = static_cast<const char*>(std::memchr(text, 0, static_cast<std::size_t>(length)));
    offset_ += 4 + length;
    return std::string(text, end != nullptr ? end : text + length);
}

std::int32_t JavaDataReader::ReadInt()
{
    const std::uint8_t* payload = nullptr;
    if (!ReadFixed(kTagInt, 5, "ReadInt", payload)) {
        return 0;
    }
    return BigEndian32(payload);
}

void JavaDataReader::CheckInt(std::int32_t expected)
{
    const std::int32_t at = offset_;
    if (ReadInt() != expected) {
        ReportError("CheckInt", at);
    }
}

std::uint8_t JavaDataReader::ReadBool()
{
    const std::uint8_t* payload = nullptr;
    if (!ReadFixed(kTagBool, 2, "ReadBool", payload)) {
        return 0;
    }
    return payload[0];
}

ToggleStatus JavaDataReader::ReadToggle()
{
    return ReadBool() != 0 ? ToggleStatus::ON : ToggleStatus::OFF;
}

void JavaDataReader::SkipInt()
{
    const std::uint8_t* payload = nullptr;
    ReadFixed(kTagInt, 5, "SkipInt", payload);
}

void JavaDataReader::SkipLong()
{
    const std::uint8_t* payload = nullptr;
    ReadFixed(kTagLong, 9, "SkipLong", payload);
}

void JavaDataReader::SkipDouble()
{
    const std::uint8_t* payload = nullptr;
    ReadFixed(kTagDouble, 9, "SkipDouble", payload);
}

void JavaDataReader::SkipSTOP()
{
    const std::uint8_t* payload = nullptr;
    ReadFixed(kTagStop, 1, "SkipSTOP", payload);
}

bool ReadReaderPrefsFile(const char* path, ReaderPrefs& prefs)
{
    std::optional<std::vector<std::uint8_t>> bytes = ReadFileBytes(path);
    if (!bytes) {
        return true;
    }
    return ReadReaderPrefsFile(std::move(*bytes), prefs);
}

bool ReadReaderPrefsFile(std::vector<std::uint8_t> bytes, ReaderPrefs& prefs)
{
    JavaDataReader reader(std::move(bytes));
    if (reader.FindKey("font.prefs")) {
        prefs.text1 = reader.ReadUTF();
        prefs.int1 = reader.ReadInt();
        prefs.int2 = reader.ReadInt();
        prefs.int3 = reader.ReadInt();
        prefs.int4 = reader.ReadInt();
        prefs.int5 = reader.ReadInt();
        prefs.int6 = reader.ReadInt();
        prefs.int7 = reader.ReadInt();
        prefs.int8 = reader.ReadInt();
        prefs.int9 = reader.ReadInt();
        prefs.text2 = reader.ReadUTF();
        prefs.int10 = reader.ReadInt();
        prefs.text3 = reader.ReadUTF();
        prefs.flag = reader.ReadBool();
        prefs.active_preset = reader.ReadUTF();
        reader.SkipSTOP();
    }
    return !reader.HasError();
}

bool ReadReaderGlobalsFile(const char* path, ReaderGlobals& globals)
{
    std::optional<std::vector<std::uint8_t>> bytes = ReadFileBytes(path);
    if (!bytes) {
        return true;
    }
    return ReadReaderGlobalsFile(std::move(*bytes), path, globals);
}

bool ReaderGlobals::DiffersFromDefaults() const
{
    return animate == ToggleStatus::ON || page_refresh == ToggleStatus::ON || show_original == ToggleStatus::OFF ||
           virtual_panel == ToggleStatus::ON || double_page_spread == ToggleStatus::OFF ||
           autocrop == ToggleStatus::ON;
}

bool ReadReaderGlobalsFile(std::vector<std::uint8_t> bytes, const char* path, ReaderGlobals& globals)
{
    JavaDataReader reader(std::move(bytes));
    if (reader.FindKey("fixed.layout.data")) {
        globals.animate = reader.ReadToggle();
        reader.ReadBool();
        reader.ReadBool();
    }
    if (reader.FindKey("fixed.layout.data.v3")) {
        if (reader.ReadInt() != kV3EntryCount) {
            Logger::Log(kError, kTag, "Data error for global file %s", path);
            return false;
        }
        for (std::int32_t entry = 1; entry <= kV3EntryCount; ++entry) {
            reader.CheckInt(entry);
            switch (entry) {
            case 1: globals.animate = reader.ReadToggle(); break;
            case 5: globals.page_refresh = reader.ReadToggle(); break;
            case 6: globals.show_original = reader.ReadToggle(); break;
            case 7: globals.virtual_panel = reader.ReadToggle(); break;
            case 10: globals.double_page_spread = reader.ReadToggle(); break;
            case 11: globals.autocrop = reader.ReadToggle(); break;
            default: reader.ReadBool(); break;
            }
        }
        reader.SkipSTOP();
    }
    if (reader.FindKey("timer.data.store")) {
        SkipTimerModel(reader);
        reader.SkipSTOP();
    }
    if (reader.FindKey("timer.data.store.v2")) {
        SkipTimerModel(reader);
        reader.ReadInt();
        reader.SkipSTOP();
    }
    if (reader.FindKey("clock.data.store")) {
        reader.ReadBool();
        reader.SkipSTOP();
    }
    return !reader.HasError();
}

void SkipTimerModel(JavaDataReader& reader)
{
    // Every step is skipped once an error is known: past a damaged item the
    // counts would come from arbitrary bytes.
    const std::function<void()> steps[] = {
        [&] { reader.ReadBool(); },
        [&] { reader.SkipKey(kTimerModelKey); },
        [&] { reader.SkipLong(); },
        [&] { reader.SkipLong(); },
        [&] { reader.SkipLong(); },
        [&] { reader.SkipDouble(); },
        [&] { reader.SkipKey(kAverageCalculatorKey); },
        [&] { SkipDoubleList(reader); },
        [&] { SkipDoubleList(reader); },
        [&] {
            std::int32_t count = 0;
            if (!ReadEntryCount(reader, kNormalEntryBytes, count)) {
                return;
            }
            for (std::int32_t i = 0; i < count && !reader.HasError(); ++i) {
                reader.SkipKey(kNormalEntryKey);
                reader.SkipLong();
                reader.SkipDouble();
                reader.SkipDouble();
                reader.SkipSTOP();
            }
        },
        [&] {
            std::int32_t count = 0;
            if (!ReadEntryCount(reader, kOutlierEntryBytes, count)) {
                return;
            }
            for (std::int32_t i = 0; i < count && !reader.HasError(); ++i) {
                reader.SkipKey(kOutlierEntryKey);
                if (SkipDoubleList(reader)) {
                    reader.SkipSTOP();
                }
            }
        },
        [&] { reader.SkipSTOP(); },
        [&] { reader.SkipSTOP(); },
        [&] { reader.SkipLong(); },
    };
    for (const std::function<void()>& step : steps) {
        if (reader.HasError()) {
            return;
        }
        step();
    }
}

} // namespace presets
} // namespace psdk
