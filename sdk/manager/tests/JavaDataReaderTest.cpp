#include "migration/JavaDataReader.h"

#include "LegacyPrefsWriter.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

using Bytes = std::vector<std::uint8_t>;

int CountOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// One item operation on some bytes: the value it gives (as text), where
// the offset ends and whether it reports an error.
struct ItemCase {
    const char* name;
    Bytes bytes;
    std::function<std::string(JavaDataReader&)> operation;
    std::string value;
    std::int32_t offset;
    bool error;
};

TEST(JavaDataReaderItems, DecodeTable)
{
    auto readBool = [](JavaDataReader& r) { return std::to_string(r.ReadBool()); };
    auto readInt = [](JavaDataReader& r) { return std::to_string(r.ReadInt()); };
    auto readText = [](JavaDataReader& r) { return r.ReadUTF(); };
    auto readToggle = [](JavaDataReader& r) { return ToggleStatusToString(r.ReadToggle()); };
    auto skipKey = [](JavaDataReader& r) {
        r.SkipKey("ab");
        return std::string();
    };
    auto skipStop = [](JavaDataReader& r) {
        r.SkipSTOP();
        return std::string();
    };
    auto skipLong = [](JavaDataReader& r) {
        r.SkipLong();
        return std::string();
    };
    auto skipDouble = [](JavaDataReader& r) {
        r.SkipDouble();
        return std::string();
    };
    auto checkInt = [](JavaDataReader& r) {
        r.CheckInt(7);
        return std::string();
    };

    const std::vector<ItemCase> cases = {
        {"bool true keeps its raw byte", {0x00, 0x05}, readBool, "5", 2, false},
        {"bool false as toggle", {0x00, 0x00}, readToggle, "OFF", 2, false},
        {"bool set as toggle", {0x00, 0x02}, readToggle, "ON", 2, false},
        {"negative big-endian int", {0x01, 0xFF, 0xFF, 0xFF, 0xFE}, readInt, "-2", 5, false},
        {"big-endian int", {0x01, 0x01, 0x02, 0x03, 0x04}, readInt, "16909060", 5, false},
        {"null text takes two bytes", {0x03, 0x01, 0x41, 0x41}, readText, "", 2, false},
        {"text ends at a zero byte", {0x03, 0x00, 0x00, 0x03, 'a', 0x00, 'b', 0xFF}, readText, "a", 7, false},
        {"text with a high length byte", {0x03, 0x00, 0x01, 0x01, 'x'}, readText, "x", 5, true},
        {"text with a bad null marker", {0x03, 0x07, 0x00, 0x01, 'x'}, readText, "x", 5, true},
        {"key", {0xFE, 0x00, 0x00, 0x02, 'a', 'b'}, skipKey, "", 6, false},
        {"other key of the same length", {0xFE, 0x00, 0x00, 0x02, 'a', 'c'}, skipKey, "", 6, true},
        {"STOP", {0xFF}, skipStop, "", 1, false},
        {"long", {0x02, 0, 0, 0, 0, 0, 0, 0, 1}, skipLong, "", 9, false},
        {"double", {0x04, 0, 0, 0, 0, 0, 0, 0, 1}, skipDouble, "", 9, false},
        {"expected int", {0x01, 0, 0, 0, 7}, checkInt, "", 5, false},
        {"unexpected int", {0x01, 0, 0, 0, 8}, checkInt, "", 5, true},
        // A wrong tag is reported and the item is passed over in full.
        {"wrong tag for an int", {0x02, 0x00, 0x00, 0x00, 0x09, 0xFF}, readInt, "9", 5, true},
        {"wrong tag for a text", {0x00, 0x00, 0x00, 0x01, 'z'}, readText, "z", 5, true},
        {"wrong tag for STOP", {0x00}, skipStop, "", 1, true},
        {"long where a double belongs", {0x02, 0, 0, 0, 0, 0, 0, 0, 1}, skipDouble, "", 9, true},
        // An item cut by the end of the data: error, offset at the end.
        {"int cut at the end", {0x01, 0x00, 0x00}, readInt, "0", 3, true},
        {"bool cut at the end", {0x00}, readBool, "0", 1, true},
        {"text header cut at the end", {0x03, 0x00, 0x00}, readText, "", 3, true},
        {"text body cut at the end", {0x03, 0x00, 0x00, 0x05, 'a', 'b'}, readText, "", 6, true},
        {"key cut at the end", {0xFE, 0x00, 0x00, 0x02, 'a'}, skipKey, "", 5, true},
        {"nothing left for STOP", {}, skipStop, "", 0, true},
        {"long cut at the end", {0x02, 0, 0, 0}, skipLong, "", 4, true},
    };
    for (const ItemCase& item : cases) {
        SCOPED_TRACE(item.name);
        JavaDataReader reader(item.bytes);
        LibraryLog log;
        EXPECT_EQ(item.operation(reader), item.value);
        const std::string printed = log.Take();
        EXPECT_EQ(reader.Offset(), item.offset);
        EXPECT_EQ(reader.HasError(), item.error);
        EXPECT_EQ(Contains(printed, "Data Read Error at offset 0"), item.error) << printed;
    }
}

TEST(JavaDataReaderItems, ErrorNamesTheOperationAndItsOffsetAndReadingGoesOn)
{
    JavaDataReader reader(LegacyPrefsWriter().Int(1).Long(5).Bytes());
    LibraryLog log;
    EXPECT_EQ(reader.ReadInt(), 1);
    reader.ReadInt();
    EXPECT_EQ(reader.Offset(), 10);
    EXPECT_TRUE(Contains(log.Take(), "ReadInt(): Data Read Error at offset 5"));
    EXPECT_TRUE(reader.HasError());
    reader.ClearError();
    EXPECT_FALSE(reader.HasError());
}

TEST(JavaDataReaderFindKey, LengthByteTellsKeysApartAndFirstOccurrenceWins)
{
    LegacyPrefsWriter writer;
    writer.Key("fixed.layout.data.v3").Int(1).Key("timer.data.store.v2").Int(2).Key("clock.data.store").Int(3);
    const std::size_t secondClock = writer.Size();
    writer.Key("clock.data.store").Int(4);
    JavaDataReader reader(writer.Bytes());

    EXPECT_FALSE(reader.FindKey("fixed.layout.data"));
    EXPECT_FALSE(reader.FindKey("timer.data.store"));
    EXPECT_EQ(reader.Offset(), 0);
    EXPECT_TRUE(reader.FindKey("timer.data.store.v2"));
    EXPECT_EQ(reader.ReadInt(), 2);
    EXPECT_TRUE(reader.FindKey("clock.data.store"));
    EXPECT_LT(reader.Offset(), static_cast<std::int32_t>(secondClock));
    EXPECT_EQ(reader.ReadInt(), 3);
    EXPECT_TRUE(reader.FindKey("fixed.layout.data.v3"));
    EXPECT_EQ(reader.Offset(), 4 + 20);
    EXPECT_FALSE(reader.HasError());
}

class LegacyReaderFiles : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = root_.path() + "/" + name;
        LegacyPrefsWriter().Raw(bytes).WriteTo(path);
        return path;
    }

    TestRoot root_;
};

ReaderPrefs SamplePrefs()
{
    ReaderPrefs prefs;
    prefs.text1 = "Bookerly";
    prefs.int1 = 1;
    prefs.int5 = -5;
    prefs.int9 = 9;
    prefs.text2 = "serif";
    prefs.int10 = 10;
    prefs.text3 = "";
    prefs.flag = 3;
    prefs.active_preset = "themeBlue";
    return prefs;
}

TEST_F(LegacyReaderFiles, ReaderPrefsRecordIsReadInFull)
{
    const std::string path =
        Write("reader.pref", LegacyPrefsWriter().Key("other").Int(5).Stop().FontPrefs(SamplePrefs()).Bytes());
    ReaderPrefs prefs;
    EXPECT_TRUE(ReadReaderPrefsFile(path.c_str(), prefs));
    EXPECT_EQ(prefs.text1, "Bookerly");
    EXPECT_EQ(prefs.int5, -5);
    EXPECT_EQ(prefs.int9, 9);
    EXPECT_EQ(prefs.text2, "serif");
    EXPECT_EQ(prefs.int10, 10);
    EXPECT_EQ(prefs.flag, 3);
    EXPECT_EQ(prefs.active_preset, "themeBlue");
}

TEST_F(LegacyReaderFiles, EmptyFileIsLoadedAndLeavesTheRecords)
{
    const std::string path = Write("empty", {});
    EXPECT_TRUE(JavaDataReader(path.c_str()).IsLoaded());
    ReaderPrefs prefs;
    prefs.active_preset = "kept";
    EXPECT_TRUE(ReadReaderPrefsFile(path.c_str(), prefs));
    EXPECT_EQ(prefs.active_preset, "kept");
    ReaderGlobals globals;
    EXPECT_TRUE(ReadReaderGlobalsFile(path.c_str(), globals));
    EXPECT_EQ(globals.animate, ToggleStatus::INVALID);
}

TEST_F(LegacyReaderFiles, MissingFileIsNotLoadedAndReadsAsNothing)
{
    const std::string path = root_.path() + "/absent";
    LibraryLog log;
    EXPECT_FALSE(JavaDataReader(path.c_str()).IsLoaded());
    ReaderPrefs prefs;
    EXPECT_TRUE(ReadReaderPrefsFile(path.c_str(), prefs));
    EXPECT_TRUE(Contains(log.Take(), "Unable to read from file: " + path));
}

TEST_F(LegacyReaderFiles, LongWhereIntegerTenBelongsFailsTheFile)
{
    LegacyPrefsWriter writer;
    writer.Key("font.prefs").Text("t1");
    for (int i = 1; i <= 9; ++i) {
        writer.Int(i);
    }
    writer.Text("t2");
    const std::size_t longAt = writer.Size();
    writer.Long(10).Text("t3").Bool(0).Text("custom").Stop();
    ReaderPrefs prefs;
    LibraryLog log;
    EXPECT_FALSE(ReadReaderPrefsFile(writer.Bytes(), prefs));
    EXPECT_TRUE(Contains(log.Take(), "ReadInt(): Data Read Error at offset " + std::to_string(longAt)));
}

TEST_F(LegacyReaderFiles, FileAboveOneMebibyteIsRefused)
{
    Bytes bytes = LegacyPrefsWriter().FontPrefs(SamplePrefs()).Bytes();
    bytes.resize(2 * 1024 * 1024, 0);
    const std::string path = Write("big.pref", bytes);
    ReaderPrefs prefs;
    LibraryLog log;
    EXPECT_FALSE(JavaDataReader(path.c_str()).IsLoaded());
    EXPECT_TRUE(ReadReaderPrefsFile(path.c_str(), prefs));
    EXPECT_TRUE(prefs.active_preset.empty());
    EXPECT_TRUE(Contains(log.Take(), "Unable to read from file: " + path));
}

std::array<bool, 11> AllEntries(bool value)
{
    std::array<bool, 11> entries;
    entries.fill(value);
    return entries;
}

TEST_F(LegacyReaderFiles, GlobalsTakeTheirEntriesAndTheNewFormWins)
{
    std::array<bool, 11> entries = AllEntries(false);
    entries[4] = true;  // page refresh
    entries[6] = true;  // virtual panel
    entries[10] = true; // autocrop
    const Bytes bytes = LegacyPrefsWriter()
                            .FixedLayoutData(true)
                            .FixedLayoutDataV3(entries)
                            .TimerDataStore(false)
                            .TimerDataStore(true)
                            .ClockDataStore(true)
                            .Bytes();
    ReaderGlobals globals;
    EXPECT_TRUE(ReadReaderGlobalsFile(Write("reader.glb", bytes).c_str(), globals));
    EXPECT_EQ(globals.animate, ToggleStatus::OFF);
    EXPECT_EQ(globals.page_refresh, ToggleStatus::ON);
    EXPECT_EQ(globals.show_original, ToggleStatus::OFF);
    EXPECT_EQ(globals.virtual_panel, ToggleStatus::ON);
    EXPECT_EQ(globals.double_page_spread, ToggleStatus::OFF);
    EXPECT_EQ(globals.autocrop, ToggleStatus::ON);

    ReaderGlobals oldForm;
    EXPECT_TRUE(ReadReaderGlobalsFile(LegacyPrefsWriter().FixedLayoutData(true).Bytes(), "old", oldForm));
    EXPECT_EQ(oldForm.animate, ToggleStatus::ON);
    EXPECT_EQ(oldForm.page_refresh, ToggleStatus::INVALID);
}

TEST_F(LegacyReaderFiles, WrongEntryCountFailsTheGlobalsFile)
{
    const Bytes bytes = LegacyPrefsWriter().FixedLayoutDataV3(AllEntries(true), 12).ClockDataStore(true).Bytes();
    ReaderGlobals globals;
    LibraryLog log;
    EXPECT_FALSE(ReadReaderGlobalsFile(bytes, "count12.glb", globals));
    EXPECT_TRUE(Contains(log.Take(), "Data error for global file count12.glb"));
}

TEST_F(LegacyReaderFiles, NewerTimerAloneIsWalked)
{
    ReaderGlobals globals;
    EXPECT_TRUE(ReadReaderGlobalsFile(LegacyPrefsWriter().TimerDataStore(true).Bytes(), "v2", globals));
    LegacyPrefsWriter::TimerShape empty{0, 0, 0, 0, -1};
    EXPECT_TRUE(ReadReaderGlobalsFile(LegacyPrefsWriter().TimerDataStore(true, empty).Bytes(), "v2", globals));
    LegacyPrefsWriter::TimerShape negative{-3, 0, -1, -7, -1};
    EXPECT_TRUE(ReadReaderGlobalsFile(LegacyPrefsWriter().TimerDataStore(false, negative).Bytes(), "v1", globals));
}

TEST_F(LegacyReaderFiles, HugeTimerCountsEndTheWalkAtOnce)
{
    // Counts the data cannot hold, in each of the timer's four lists.
    const LegacyPrefsWriter::TimerShape shapes[] = {
        {0x7FFFFFFF, 0, 0, 0, 1}, {0, 0x7FFFFFFF, 0, 0, 1}, {0, 0, 0x7FFFFFFF, 0, 1}, {0, 0, 0, 0x7FFFFFFF, 1}};
    for (const auto& shape : shapes) {
        LegacyPrefsWriter writer;
        writer.Key("timer.data.store").TimerModel(shape);
        ReaderGlobals globals;
        LibraryLog log;
        EXPECT_FALSE(ReadReaderGlobalsFile(writer.Bytes(), "huge", globals));
        const std::string printed = log.Take();
        EXPECT_EQ(CountOf(printed, "SkipTimerModel(): Data Read Error"), 1) << printed;
        // At most the record's own STOP after the walk gives up.
        EXPECT_LE(CountOf(printed, "Data Read Error"), 2) << printed;
    }
}

TEST_F(LegacyReaderFiles, SkipTimerModelDoesNothingAfterAnError)
{
    JavaDataReader reader(LegacyPrefsWriter().TimerModel({}).Bytes());
    reader.ReportError("Earlier", 0);
    SkipTimerModel(reader);
    EXPECT_EQ(reader.Offset(), 0);
}

// A record cut at any byte after its key fails its file, and nothing is
// read past the bytes given (the sanitizer watches the exact-size copies).
TEST_F(LegacyReaderFiles, TruncatedRecordsFailAtEveryCut)
{
    struct Record {
        const char* name;
        Bytes bytes;
        std::size_t key_bytes;
        bool prefs;
    };
    const std::vector<Record> records = {
        {"font.prefs", LegacyPrefsWriter().FontPrefs(SamplePrefs()).Bytes(), 4 + 10, true},
        {"fixed.layout.data", LegacyPrefsWriter().FixedLayoutData(true).Bytes(), 4 + 17, false},
        {"fixed.layout.data.v3", LegacyPrefsWriter().FixedLayoutDataV3(AllEntries(true)).Bytes(), 4 + 20, false},
        {"timer.data.store", LegacyPrefsWriter().TimerDataStore(false).Bytes(), 4 + 16, false},
        {"timer.data.store.v2", LegacyPrefsWriter().TimerDataStore(true).Bytes(), 4 + 19, false},
        {"clock.data.store", LegacyPrefsWriter().ClockDataStore(true).Bytes(), 4 + 16, false},
    };
    LibraryLog quiet;
    for (const Record& record : records) {
        SCOPED_TRACE(record.name);
        for (std::size_t cut = 0; cut <= record.bytes.size(); ++cut) {
            const Bytes prefix(record.bytes.begin(), record.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
            const bool complete = cut == record.bytes.size();
            const bool keyFound = cut >= record.key_bytes;
            ReaderPrefs prefs;
            ReaderGlobals globals;
            const bool ok = record.prefs ? ReadReaderPrefsFile(prefix, prefs)
                                         : ReadReaderGlobalsFile(prefix, "cut", globals);
            EXPECT_EQ(ok, complete || !keyFound) << "cut at " << cut;
        }
    }
}

} // namespace
} // namespace presets
} // namespace psdk
