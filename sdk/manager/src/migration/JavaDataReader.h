#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "psdk/presets/AaSettingTypes.h"

namespace psdk {
namespace presets {

// Files of the earlier reading application are read once, at the first
// start, and may be damaged or hostile: anything larger than this is
// treated as a file that does not open, so no read can grow the menu's
// memory past its limit.
constexpr std::int64_t kMaxLegacyFileBytes = 1024 * 1024;

// The "font.prefs" record of a reader preference file, fields in file order.
// Only `active_preset` is used; the rest is read so that a damaged record
// fails the file. A record that was not read keeps these values.
struct ReaderPrefs {
    std::string text1;
    std::int32_t int1 = 0;
    std::int32_t int2 = 0;
    std::int32_t int3 = 0;
    std::int32_t int4 = 0;
    std::int32_t int5 = 0;
    std::int32_t int6 = 0;
    std::int32_t int7 = 0;
    std::int32_t int8 = 0;
    std::int32_t int9 = 0;
    std::string text2;
    std::int32_t int10 = 0;
    std::string text3;
    std::uint8_t flag = 0;
    std::string active_preset;
};

// What a reader global file says about the fixed-layout settings. All
// INVALID until read.
struct ReaderGlobals {
    ToggleStatus animate = ToggleStatus::INVALID;
    ToggleStatus page_refresh = ToggleStatus::INVALID;
    ToggleStatus show_original = ToggleStatus::INVALID;
    ToggleStatus virtual_panel = ToggleStatus::INVALID;
    ToggleStatus double_page_spread = ToggleStatus::INVALID;
    ToggleStatus autocrop = ToggleStatus::INVALID;

    // True when a fixed-layout setting is away from a fresh device's (animate,
    // page refresh, virtual panel and autocrop OFF; show original and
    // double-page spread ON), so that the user needs a custom preset. An
    // INVALID value differs from nothing.
    bool DiffersFromDefaults() const;
};

// The whole of a file, or nothing when it does not open, its size cannot
// be taken or it is larger than kMaxLegacyFileBytes ("Unable to read from
// file: %s"). A file of zero bytes gives an empty, present buffer; a short
// read leaves the rest zero. Any thread.
std::optional<std::vector<std::uint8_t>> ReadFileBytes(const char* path);

// One serialised preference file of the earlier application held in
// memory: a flat run of tagged, big-endian items found by their keys.
//
// Every item operation reads at the current offset and moves past the
// item. A wrong tag or malformed item is a data read error under the
// operation's name ("%s(): Data Read Error at offset %d"): the error flag
// is set, the offset still moves by the item's size and reading goes on.
// An item that would pass the end of the data is such an error too; the
// offset then stops at the end and the result is "", 0 or false. No
// operation reads outside the loaded bytes. Not thread-safe.
class JavaDataReader {
public:
    // Loads the file with ReadFileBytes.
    explicit JavaDataReader(const char* path);
    // Holds bytes loaded elsewhere; not loaded when there are more than
    // kMaxLegacyFileBytes of them, as a file of that size.
    explicit JavaDataReader(std::vector<std::uint8_t> bytes);

    // True when a buffer is present (also for a file of zero bytes).
    bool IsLoaded() const { return bytes_.has_value(); }
    bool HasError() const { return error_; }
    void ClearError() { error_ = false; }
    std::int32_t Offset() const { return offset_; }
    std::int32_t Size() const { return size_; }
    // Bytes between the offset and the end.
    std::int32_t Remaining() const { return size_ - offset_; }

    // Moves the offset behind the first key item of that name (searched
    // without its tag, so the length byte tells "a" from "a.b"); false,
    // with offset and error flag unchanged, when there is none. `name`
    // holds at most 255 bytes.
    bool FindKey(const char* name);
    void SkipKey(const char* name);
    std::string ReadUTF();
    std::int32_t ReadInt();
    void CheckInt(std::int32_t expected);
    std::uint8_t ReadBool();
    ToggleStatus ReadToggle();
    void SkipInt();
    void SkipLong();
    void SkipDouble();
    void SkipSTOP();

    // Logs a data read error of `operation` at `offset` and sets the flag.
    void ReportError(const char* operation, std::int32_t offset);

private:
    // True when `count` bytes from the offset lie within the data; else
    // reports `operation` at the offset and moves the offset to the end.
    bool Available(std::int64_t count, const char* operation);
    // Tag check and fixed-size move shared by the plain items.
    bool ReadFixed(std::uint8_t tag, std::int32_t itemSize, const char* operation, const std::uint8_t*& payload);

    std::optional<std::vector<std::uint8_t>> bytes_;
    std::int32_t size_ = 0;
    std::int32_t offset_ = 0;
    bool error_ = false;
};

// Reads the "font.prefs" record into `prefs`. True when no data read error
// occurred; a file that does not load, or that has no such record, gives
// true with `prefs` untouched.
bool ReadReaderPrefsFile(const char* path, ReaderPrefs& prefs);
// The same over bytes already loaded.
bool ReadReaderPrefsFile(std::vector<std::uint8_t> bytes, ReaderPrefs& prefs);

// Reads the fixed-layout records into `globals` (set to all INVALID by the
// caller) and walks the timer and clock records. True when no data read
// error occurred; a file that does not load gives true, untouched. A
// "fixed.layout.data.v3" record without 11 entries is "Data error for
// global file %s" and false at once.
bool ReadReaderGlobalsFile(const char* path, ReaderGlobals& globals);
// The same over bytes already loaded; `path` names them in log lines.
bool ReadReaderGlobalsFile(std::vector<std::uint8_t> bytes, const char* path, ReaderGlobals& globals);

// Moves over one timer model. Stops at the first data read error, already
// set ones included; a count that the remaining bytes cannot hold is such
// an error ("SkipTimerModel") and ends the walk.
void SkipTimerModel(JavaDataReader& reader);

} // namespace presets
} // namespace psdk
