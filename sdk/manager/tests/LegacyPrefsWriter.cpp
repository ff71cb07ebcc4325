#include "LegacyPrefsWriter.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace psdk {
namespace presets {
namespace {

const char* const kKeyNames[] = {
    "font.prefs",
    "fixed.layout.data",
    "fixed.layout.data.v3",
    "timer.data.store",
    "timer.data.store.v2",
    "clock.data.store",
    "timer.model",
    "timer.average.calculator",
    "timer.average.calculator.distribution.normal",
    "timer.average.calculator.outliers",
};

} // namespace

void LegacyPrefsWriter::BigEndian(std::uint64_t value, int bytes)
{
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
        bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void LegacyPrefsWriter::Length(std::size_t length)
{
    if (length > 255) {
        throw std::invalid_argument("texts and key names hold at most 255 bytes");
    }
    bytes_.push_back(0x00); // present
    BigEndian(length, 2);
}

LegacyPrefsWriter& LegacyPrefsWriter::Key(const std::string& name)
{
    bytes_.push_back(0xFE);
    Length(name.size());
    bytes_.insert(bytes_.end(), name.begin(), name.end());
    return *this;
}

LegacyPrefsWriter& LegacyPrefsWriter::Bool(std::uint8_t raw)
{
    bytes_.push_back(0x00);
    bytes_.push_back(raw);
    return *this;
}

LegacyPrefsWriter& LegacyPrefsWriter::Int(std::int32_t value)
{
    bytes_.push_back(0x01);
    BigEndian(static_cast<std::uint32_t>(value), 4);
    return *this;
}

LegacyPrefsWriter& LegacyPrefsWriter::Long(std::int64_t value)
{
    bytes_.push_back(0x02);
    BigEndian(static_cast<std::uint64_t>(value), 8);
    return *this;
}

LegacyPrefsWriter& LegacyPrefsWriter::Text(const std::string& text)
{
    const bool isKeyName =
        std::any_of(std::begin(kKeyNames), std::end(kKeyNames), [&](const char* key) { return text == key; });
    if (isKeyName) {
        throw std::invalid_argument("the text \"" + text + "\" would be found as a key");
    }
    bytes_.push_back(0x03);
    Length(text.size());
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
}

LegacyPrefsWriter& LegacyPrefsWriter::NullText()
{
    bytes_.push_back(0x03);
    bytes_.push_back(0x01);
    return *this;
}

LegacyPrefsWriter& LegacyPrefsWriter::Double(double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    bytes_.push_back(0x04);
    BigEndian(bits, 8);
    return *this;
}

LegacyPrefsWriter& LegacyPrefsWriter::Stop()
{
    bytes_.push_back(0xFF);
    return *this;
}

LegacyPrefsWriter& LegacyPrefsWriter::Raw(const std::vector<std::uint8_t>& bytes)
{
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

LegacyPrefsWriter& LegacyPrefsWriter::FontPrefs(const ReaderPrefs& prefs)
{
    Key("font.prefs").Text(prefs.text1);
    for (std::int32_t value : {prefs.int1, prefs.int2, prefs.int3, prefs.int4, prefs.int5, prefs.int6, prefs.int7,
                               prefs.int8, prefs.int9}) {
        Int(value);
    }
    Text(prefs.text2).Int(prefs.int10).Text(prefs.text3).Bool(prefs.flag).Text(prefs.active_preset);
    return Stop();
}

LegacyPrefsWriter& LegacyPrefsWriter::FixedLayoutData(bool animate)
{
    return Key("fixed.layout.data").Bool(animate ? 1 : 0).Bool(0).Bool(1);
}

LegacyPrefsWriter& LegacyPrefsWriter::FixedLayoutDataV3(const std::array<bool, 11>& entries, std::int32_t count)
{
    Key("fixed.layout.data.v3").Int(count);
    for (int entry = 1; entry <= 11; ++entry) {
        Int(entry).Bool(entries[static_cast<std::size_t>(entry - 1)] ? 1 : 0);
    }
    return Stop();
}

namespace {

int Written(int count, int writtenAtMost)
{
    return writtenAtMost < 0 ? count : std::min(count, writtenAtMost);
}

} // namespace

LegacyPrefsWriter& LegacyPrefsWriter::DoubleList(int count, int writtenAtMost)
{
    Int(count);
    for (int i = 0; i < Written(count, writtenAtMost); ++i) {
        Double(0.5 * i);
    }
    return *this;
}

LegacyPrefsWriter& LegacyPrefsWriter::TimerModel(const TimerShape& shape)
{
    Bool(1).Key("timer.model").Long(1).Long(2).Long(3).Double(4.0).Key("timer.average.calculator");
    DoubleList(shape.first_doubles, shape.written_at_most).DoubleList(shape.second_doubles, shape.written_at_most);
    Int(shape.normal_entries);
    for (int i = 0; i < Written(shape.normal_entries, shape.written_at_most); ++i) {
        Key("timer.average.calculator.distribution.normal").Long(i).Double(1.0).Double(2.0).Stop();
    }
    Int(shape.outlier_entries);
    for (int i = 0; i < Written(shape.outlier_entries, shape.written_at_most); ++i) {
        Key("timer.average.calculator.outliers").DoubleList(2).Stop();
    }
    return Stop().Stop().Long(42);
}

LegacyPrefsWriter& LegacyPrefsWriter::TimerDataStore(bool v2, const TimerShape& shape)
{
    Key(v2 ? "timer.data.store.v2" : "timer.data.store").TimerModel(shape);
    if (v2) {
        Int(7);
    }
    return Stop();
}

LegacyPrefsWriter& LegacyPrefsWriter::ClockDataStore(bool shown)
{
    return Key("clock.data.store").Bool(shown ? 1 : 0).Stop();
}

void LegacyPrefsWriter::WriteTo(const std::string& path) const
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
    if (!file.good()) {
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace presets
} // namespace psdk
