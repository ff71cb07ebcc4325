#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "migration/JavaDataReader.h"

namespace psdk {
namespace presets {

// Writes serialised preference files in the earlier application's item
// format (tagged, big-endian), item by item or as whole records, so that
// tests and fuzz seeds make their own files. Misuse throws
// std::invalid_argument; a file that cannot be written std::runtime_error.
class LegacyPrefsWriter {
public:
    // The timer model's shape: how many entries each of its lists holds.
    struct TimerShape {
        int first_doubles = 1;
        int second_doubles = 2;
        int normal_entries = 1;
        int outlier_entries = 1;
        // Entries actually written per list at most, so that a count can
        // promise more than the file holds; -1 writes them all.
        int written_at_most = -1;
    };

    LegacyPrefsWriter& Key(const std::string& name);
    LegacyPrefsWriter& Bool(std::uint8_t raw);
    LegacyPrefsWriter& Int(std::int32_t value);
    LegacyPrefsWriter& Long(std::int64_t value);
    // A present text. A text that equals a key name would be found by the
    // key search, so such texts are refused.
    LegacyPrefsWriter& Text(const std::string& text);
    LegacyPrefsWriter& NullText();
    LegacyPrefsWriter& Double(double value);
    LegacyPrefsWriter& Stop();
    LegacyPrefsWriter& Raw(const std::vector<std::uint8_t>& bytes);

    // Whole records: key, values and the closing STOP where the record has
    // one.
    LegacyPrefsWriter& FontPrefs(const ReaderPrefs& prefs);
    // "fixed.layout.data": animate and two ignored flags, no STOP.
    LegacyPrefsWriter& FixedLayoutData(bool animate);
    // "fixed.layout.data.v3" with `count` as its entry count and the
    // entries 1 to 11 set from `entries` (entry i at i - 1).
    LegacyPrefsWriter& FixedLayoutDataV3(const std::array<bool, 11>& entries, std::int32_t count = 11);
    // "timer.data.store" (or ".v2", with its extra integer).
    LegacyPrefsWriter& TimerDataStore(bool v2, const TimerShape& shape);
    LegacyPrefsWriter& TimerDataStore(bool v2) { return TimerDataStore(v2, TimerShape()); }
    LegacyPrefsWriter& ClockDataStore(bool shown);
    // The timer model alone, as SkipTimerModel walks it.
    LegacyPrefsWriter& TimerModel(const TimerShape& shape);

    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    std::size_t Size() const { return bytes_.size(); }
    // Writes the bytes to `path`, replacing any file there.
    void WriteTo(const std::string& path) const;

private:
    void Length(std::size_t length);
    void BigEndian(std::uint64_t value, int bytes);
    LegacyPrefsWriter& DoubleList(int count, int writtenAtMost = -1);

    std::vector<std::uint8_t> bytes_;
};

} // namespace presets
} // namespace psdk
