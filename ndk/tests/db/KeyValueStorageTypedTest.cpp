// One suite for every key-value store. A store joins by adding a traits
// struct (how to open it, and where it departs from the common contract)
// to StoreTypes below.
#include "DbTestSupport.h"
#include "DecimalCommaLocale.h"

#include "pndk/db/KeyValueStorage.h"
#include "pndk/db/KeyValueStorageLMDB.h"
#include "pndk/db/KeyValueStorageLMSQLite.h"
#include "pndk/db/KeyValueStorageSQLite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace pndk {
namespace db {
namespace {

using testing::TempDir;

enum class PrefixMatch { Like, Exact, None };

struct SQLiteStore {
    static std::shared_ptr<KeyValueStorage> Open(const std::string& file)
    {
        return std::make_shared<KeyValueStorageSQLite>(file, "Records", 0, 0);
    }
    static constexpr unsigned int kFlags = 0;
    static constexpr int kType = DatabaseTypeSQLite;
    static constexpr int kNewIdWhenEmpty = 1;
    static constexpr bool kDeleteMissingRecord = true;
    static constexpr bool kMissingStringEmptied = false;
    static constexpr bool kGetValuesAddsMissingPair = false;
    static constexpr bool kRecordsById = true;
    static constexpr PrefixMatch kPrefixMatch = PrefixMatch::Like;
    static constexpr bool kBatchWritesReadable = false;
    static constexpr bool kListsIdZero = false;
    static constexpr const char* kTableName = "Records";
    static constexpr unsigned long kDefaultSize = 0;
    static constexpr bool kOpenFailureThrows = true;
    static constexpr const char* kName = "SQLite";
};

template <unsigned int Flags>
struct InMemoryStore {
    static std::shared_ptr<KeyValueStorage> Open(const std::string& file)
    {
        return std::make_shared<KeyValueStorageLMSQLite>(file, "Records", 0, Flags);
    }
    static constexpr unsigned int kFlags = Flags;
    static constexpr int kType = DatabaseTypeLMSQLite;
    static constexpr int kNewIdWhenEmpty = 0;
    static constexpr bool kDeleteMissingRecord = false;
    static constexpr bool kMissingStringEmptied = false;
    static constexpr bool kGetValuesAddsMissingPair = false;
    static constexpr bool kRecordsById = true;
    static constexpr PrefixMatch kPrefixMatch = PrefixMatch::Exact;
    static constexpr bool kBatchWritesReadable = true;
    static constexpr bool kListsIdZero = false;
    static constexpr const char* kTableName = "Records";
    static constexpr unsigned long kDefaultSize = 0;
    // Written behind, a file that cannot be had for now is tried again
    // later and the store starts from memory.
    static constexpr bool kOpenFailureThrows = (Flags & DatabaseFlagAsyncWrite) == 0;
    static constexpr const char* kName = Flags & DatabaseFlagAsyncWrite ? "WriteBehind" : "WriteBack";
};
using WriteBehindStore = InMemoryStore<DatabaseFlagAsyncWrite | DatabaseFlagIdKeys>;
using WriteBackStore = InMemoryStore<DatabaseFlagIdKeys>;

struct LMDBStore {
    // The environment is a directory, which must exist.
    static std::shared_ptr<KeyValueStorage> Open(const std::string& path)
    {
        std::filesystem::create_directories(path);
        return std::make_shared<KeyValueStorageLMDB>(path, 0, DatabaseFlagIdKeys);
    }
    static constexpr unsigned int kFlags = DatabaseFlagIdKeys;
    static constexpr int kType = DatabaseTypeLMDB;
    static constexpr int kNewIdWhenEmpty = 1;
    static constexpr bool kDeleteMissingRecord = false;
    static constexpr bool kMissingStringEmptied = true;
    static constexpr bool kGetValuesAddsMissingPair = true;
    static constexpr bool kRecordsById = false;
    static constexpr PrefixMatch kPrefixMatch = PrefixMatch::None;
    static constexpr bool kBatchWritesReadable = false;
    // Id 0 is the id of the stored id list itself.
    static constexpr bool kListsIdZero = true;
    static constexpr const char* kTableName = "";
    static constexpr unsigned long kDefaultSize = 0x200000;
    // A failed open leaves a store whose every operation fails instead.
    static constexpr bool kOpenFailureThrows = false;
    static constexpr const char* kName = "LMDB";
};

template <typename Traits>
class KeyValueStorageTest : public ::testing::Test {
protected:
    std::shared_ptr<KeyValueStorage> Open() { return Traits::Open(dir_.File("store.db")); }
    void SetUp() override { store_ = Open(); }

    std::string Text(int id, const std::string& key)
    {
        std::string value = "<none>";
        store_->GetValue(id, key, &value);
        return value;
    }
    // What Text() gives for a missing record.
    static std::string Missing() { return Traits::kMissingStringEmptied ? "" : "<none>"; }
    static std::set<int> ExpectedIds(std::set<int> ids)
    {
        if (Traits::kListsIdZero) {
            ids.insert(0);
        }
        return ids;
    }

    TempDir dir_;
    std::shared_ptr<KeyValueStorage> store_;
};

using StoreTypes = ::testing::Types<SQLiteStore, WriteBehindStore, WriteBackStore, LMDBStore>;
struct StoreNames {
    template <typename T>
    static std::string GetName(int)
    {
        return T::kName;
    }
};
TYPED_TEST_SUITE(KeyValueStorageTest, StoreTypes, StoreNames);

TYPED_TEST(KeyValueStorageTest, TypedSettersWriteFixedTextsAndReadBack)
{
    auto& store = *this->store_;
    store.SetValue(1, "string", std::string("plain text"));
    store.SetValue(1, "int", -5);
    store.SetValue(1, "long", 1LL << 32);
    store.SetValue(1, "true", true);
    store.SetValue(1, "false", false);
    store.SetValue(1, "float", 1.25f);
    store.SetValue(1, "half", 0.5f);

    const std::map<std::string, std::string> texts = {
        {"string", "plain text"}, {"int", "-5"},         {"long", "4294967296"},   {"true", "1"},
        {"false", "0"},           {"float", "1.250000"}, {"half", "0.500000"},
    };
    for (const auto& text : texts) {
        EXPECT_EQ(this->Text(1, text.first), text.second) << text.first;
    }

    int i = 0;
    long long ll = 0;
    bool t = false, f = true;
    float fl = 0;
    store.GetValue(1, "int", &i);
    store.GetValue(1, "long", &ll);
    store.GetValue(1, "true", &t);
    store.GetValue(1, "false", &f);
    store.GetValue(1, "float", &fl);
    EXPECT_EQ(i, -5);
    EXPECT_EQ(ll, 1LL << 32);
    EXPECT_TRUE(t);
    EXPECT_FALSE(f);
    EXPECT_FLOAT_EQ(fl, 1.25f);
}

TYPED_TEST(KeyValueStorageTest, TypedGettersReadStoredTextLeniently)
{
    constexpr int kKeep = 77;
    struct Case {
        const char* text;
        int as_int;
        long long as_long;
        bool as_bool;
    };
    const Case cases[] = {
        {"0x1F", 31, 31, false}, {"010", 8, 8, false},    {"08", 0, 0, false},    {"12abc", 12, 12, false},
        {"abc", 0, 0, false},    {"1", 1, 1, true},       {"true", 0, 0, false},  {"TRUE", 0, 0, false},
        {"-9", -9, -9, false},   {"", kKeep, kKeep, false}, {"4294967296", 2147483647, 4294967296LL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        this->store_->SetValue(2, "k", std::string(c.text));
        int i = kKeep;
        long long ll = kKeep;
        bool b = true;
        this->store_->GetValue(2, "k", &i);
        this->store_->GetValue(2, "k", &ll);
        this->store_->GetValue(2, "k", &b);
        EXPECT_EQ(i, c.as_int);
        EXPECT_EQ(ll, c.as_long);
        EXPECT_EQ(b, c.as_bool);
    }

    const std::pair<const char*, float> floats[] = {{"1.250000", 1.25f}, {"abc", 0.0f}, {"", 3.5f}};
    for (const auto& f : floats) {
        this->store_->SetValue(2, "f", std::string(f.first));
        float value = 3.5f;
        this->store_->GetValue(2, "f", &value);
        EXPECT_FLOAT_EQ(value, f.second) << f.first;
    }
}

TYPED_TEST(KeyValueStorageTest, FloatTextIgnoresTheProcessLocale)
{
    DecimalCommaLocale comma;
    ASSERT_TRUE(comma.Active()) << "localedef could not build " << DecimalCommaLocale::kName;
    this->store_->SetValue(4, "scale", 1.5f);
    EXPECT_EQ(this->Text(4, "scale"), "1.500000");
    this->store_->SetValue(4, "text", std::string("0.25"));
    float value = 0;
    this->store_->GetValue(4, "text", &value);
    EXPECT_FLOAT_EQ(value, 0.25f);
}

TYPED_TEST(KeyValueStorageTest, MissingRecordKeepsDefaultsExceptBool)
{
    int i = 7;
    long long ll = 8;
    float f = 9.5f;
    bool b = true;
    std::string s = "default";
    this->store_->GetValue(3, "missing", &i);
    this->store_->GetValue(3, "missing", &ll);
    this->store_->GetValue(3, "missing", &f);
    this->store_->GetValue(3, "missing", &b);
    this->store_->GetValue(3, "missing", &s);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(ll, 8);
    EXPECT_FLOAT_EQ(f, 9.5f);
    EXPECT_FALSE(b);
    EXPECT_EQ(s, TypeParam::kMissingStringEmptied ? "" : "default");
}

TYPED_TEST(KeyValueStorageTest, EmptyStoreAnswers)
{
    auto& store = *this->store_;
    EXPECT_EQ(store.NewId(), TypeParam::kNewIdWhenEmpty);
    EXPECT_EQ(store.DeleteRecord(4, "missing"), TypeParam::kDeleteMissingRecord);
    EXPECT_FALSE(store.DeleteRecordsById(4));
    EXPECT_FALSE(store.HasId(4));
    EXPECT_TRUE(store.GetRecordsById(4).empty());
    EXPECT_TRUE(store.DeleteAllRecords());
}

TYPED_TEST(KeyValueStorageTest, GetValuesFillsOnlyRequestedPairs)
{
    this->store_->SetValue(1, "a", std::string("va"));
    this->store_->SetValue(2, "b", std::string("vb"));
    std::map<std::pair<int, std::string>, std::string> out = {{{9, "kept"}, "old"}};
    this->store_->GetValues({{1, "a"}, {1, "missing"}}, out);

    std::map<std::pair<int, std::string>, std::string> expected = {{{9, "kept"}, "old"}, {{1, "a"}, "va"}};
    if (TypeParam::kGetValuesAddsMissingPair) {
        expected[{1, "missing"}] = "";
    }
    EXPECT_EQ(out, expected);
}

TYPED_TEST(KeyValueStorageTest, NewIdFollowsLargestId)
{
    const std::pair<std::vector<int>, int> cases[] = {{{3, 7}, 8}, {{-5}, -4}};
    for (const auto& c : cases) {
        this->store_->DeleteAllRecords();
        for (int id : c.first) {
            this->store_->SetValue(id, "k", std::string("v"));
        }
        // Where id 0 is always taken, no new id is below 1.
        EXPECT_EQ(this->store_->NewId(), TypeParam::kListsIdZero ? std::max(c.second, 1) : c.second);
    }
}

TYPED_TEST(KeyValueStorageTest, IdDisappearsWithItsLastKey)
{
    auto& store = *this->store_;
    store.SetValue(6, "a", std::string("1"));
    store.SetValue(6, "b", std::string("2"));
    store.SetValue(8, "c", std::string("3"));
    EXPECT_EQ(store.Ids(), this->ExpectedIds({6, 8}));
    if (TypeParam::kRecordsById) {
        EXPECT_EQ(store.GetRecordsById(6), (RecordsById{{6, {{"a", "1"}, {"b", "2"}}}}));
    }

    EXPECT_TRUE(store.DeleteRecord(6, "a"));
    EXPECT_TRUE(store.HasId(6));
    EXPECT_TRUE(store.DeleteRecord(6, "b"));
    EXPECT_FALSE(store.HasId(6));
    EXPECT_EQ(store.Ids(), this->ExpectedIds({8}));
    EXPECT_TRUE(store.GetRecordsById(6).empty());

    EXPECT_TRUE(store.DeleteRecordsById(8));
    EXPECT_EQ(store.Ids(), this->ExpectedIds({}));
}

TYPED_TEST(KeyValueStorageTest, PrefixMatchFollowsTheStoreRule)
{
    const std::vector<std::string> keys = {"abc", "ABd", "xab", "a%c", "it's 100% --x", "it's 1x0 --x"};
    for (const auto& key : keys) {
        this->store_->SetValue(1, key, std::string("v-") + key);
    }
    this->store_->SetValue(2, "abz", std::string("other id"));

    struct Case {
        const char* prefix;
        std::set<std::string> like;
        std::set<std::string> exact;
    };
    const std::set<std::string> all(keys.begin(), keys.end());
    const Case cases[] = {
        {"ab", {"abc", "ABd"}, {"abc"}},
        {"a_", {"abc", "ABd", "a%c"}, {}},
        {"a%", {"abc", "ABd", "a%c"}, {"a%c"}},
        {"", all, all},
        {"it's 1", {"it's 100% --x", "it's 1x0 --x"}, {"it's 100% --x", "it's 1x0 --x"}},
        {"it's 100% --", {"it's 100% --x"}, {"it's 100% --x"}},
        {"it's 1_0%", {"it's 100% --x", "it's 1x0 --x"}, {}},
        {"' OR 1=1 --", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        const std::set<std::string>& expected = TypeParam::kPrefixMatch == PrefixMatch::Like    ? c.like
                                                : TypeParam::kPrefixMatch == PrefixMatch::Exact ? c.exact
                                                                                                : std::set<std::string>{};
        const RecordsById found = this->store_->GetRecordsByIdKeyPrefix(1, c.prefix);
        // No entry at all for the id when nothing matches.
        EXPECT_EQ(found.empty(), expected.empty());
        EXPECT_EQ(found.count(2), 0u);
        std::set<std::string> found_keys;
        if (found.count(1)) {
            for (const auto& record : found.at(1)) {
                found_keys.insert(record.first);
                EXPECT_EQ(record.second, "v-" + record.first);
            }
        }
        EXPECT_EQ(found_keys, expected);
    }
}

TYPED_TEST(KeyValueStorageTest, QuotesAndCommentMarksAreOrdinaryText)
{
    auto& store = *this->store_;
    const std::string key = "it's 100% -- \"quoted\"";
    const std::string value = "x'); DROP TABLE \"Records\"; --";
    store.SetValue(1, key, value);
    store.SetValue(1, "it's 1000 -- \"quoted\"", std::string("neighbour"));
    EXPECT_EQ(this->Text(1, key), value);

    std::map<std::pair<int, std::string>, std::string> out;
    store.GetValues({{1, key}}, out);
    EXPECT_EQ(out[std::make_pair(1, key)], value);

    EXPECT_TRUE(store.DeleteRecord(1, key));
    EXPECT_EQ(this->Text(1, key), this->Missing());
    EXPECT_EQ(this->Text(1, "it's 1000 -- \"quoted\""), "neighbour");
}

TYPED_TEST(KeyValueStorageTest, BatchesDoNotNest)
{
    auto& store = *this->store_;
    EXPECT_FALSE(store.EndTransaction());
    EXPECT_TRUE(store.BeginTransaction());
    EXPECT_TRUE(store.InTransaction());
    EXPECT_FALSE(store.BeginTransaction());
    EXPECT_TRUE(store.EndTransaction());
    EXPECT_FALSE(store.InTransaction());
    EXPECT_FALSE(store.EndTransaction());
}

TYPED_TEST(KeyValueStorageTest, WritesInsideBatchBecomeReadableByItsEnd)
{
    auto& store = *this->store_;
    store.SetValue(1, "k", std::string("old"));
    ASSERT_TRUE(store.BeginTransaction());
    store.SetValue(1, "k", std::string("new"));
    store.SetValue(1, "fresh", 5);
    EXPECT_EQ(this->Text(1, "k"), TypeParam::kBatchWritesReadable ? "new" : "old");
    EXPECT_EQ(this->Text(1, "fresh"), TypeParam::kBatchWritesReadable ? "5" : this->Missing());
    ASSERT_TRUE(store.EndTransaction());
    EXPECT_EQ(this->Text(1, "k"), "new");
    EXPECT_EQ(this->Text(1, "fresh"), "5");
}

TYPED_TEST(KeyValueStorageTest, SettingsAreReported)
{
    auto& store = *this->store_;
    EXPECT_EQ(store.GetDatabaseType(), TypeParam::kType);
    EXPECT_EQ(store.GetDatabaseFlags(), TypeParam::kFlags);
    EXPECT_EQ(store.GetDatabaseSize(), TypeParam::kDefaultSize);
    EXPECT_EQ(store.GetDatabasePath(), this->dir_.File("store.db"));
    EXPECT_EQ(store.GetPath(), store.GetDatabasePath());
    EXPECT_EQ(store.GetDatabaseTableName(), TypeParam::kTableName);
    EXPECT_EQ(store.GetTableName(), store.GetDatabaseTableName());
}

// Changes made over two sessions, then what a third session finds.
struct Op {
    enum Kind { Set, Delete, DeleteId, DeleteAll, Begin, End } kind;
    int id = 0;
    std::string key;
    std::string value;
};
struct PersistenceCase {
    const char* name;
    std::vector<Op> first;
    std::vector<Op> second;
    std::map<std::pair<int, std::string>, std::string> expected;
};

void Apply(KeyValueStorage& store, const std::vector<Op>& ops)
{
    for (const Op& op : ops) {
        switch (op.kind) {
        case Op::Set:
            store.SetValue(op.id, op.key, op.value);
            break;
        case Op::Delete:
            store.DeleteRecord(op.id, op.key);
            break;
        case Op::DeleteId:
            store.DeleteRecordsById(op.id);
            break;
        case Op::DeleteAll:
            store.DeleteAllRecords();
            break;
        case Op::Begin:
            store.BeginTransaction();
            break;
        case Op::End:
            store.EndTransaction();
            break;
        }
    }
}

std::map<std::pair<int, std::string>, std::string> Snapshot(KeyValueStorage& store, const PersistenceCase& c)
{
    std::vector<std::pair<int, std::string>> pairs;
    for (const auto* ops : {&c.first, &c.second}) {
        for (const Op& op : *ops) {
            if (op.kind == Op::Set) {
                pairs.emplace_back(op.id, op.key);
            }
        }
    }
    std::map<std::pair<int, std::string>, std::string> found;
    store.GetValues(pairs, found);
    // Stores that answer missing pairs with empty text: none is written here.
    for (auto it = found.begin(); it != found.end();) {
        it = it->second.empty() ? found.erase(it) : std::next(it);
    }
    return found;
}

TYPED_TEST(KeyValueStorageTest, ChangesSurviveReopening)
{
    const Op begin{Op::Begin, 0, "", ""}, end{Op::End, 0, "", ""}, all{Op::DeleteAll, 0, "", ""};
    auto set = [](int id, const char* key, const char* value) { return Op{Op::Set, id, key, value}; };
    auto del = [](int id, const char* key) { return Op{Op::Delete, id, key, ""}; };
    auto del_id = [](int id) { return Op{Op::DeleteId, id, "", ""}; };

    const PersistenceCase cases[] = {
        {"plain writes", {set(1, "a", "1"), set(1, "b", "2"), set(2, "a", "3")}, {},
         {{{1, "a"}, "1"}, {{1, "b"}, "2"}, {{2, "a"}, "3"}}},
        {"deleted then written again",
         {set(1, "a", "1"), set(1, "b", "2")},
         {del(1, "a"), set(1, "a", "new")},
         {{{1, "a"}, "new"}, {{1, "b"}, "2"}}},
        {"written then deleted", {set(1, "keep", "1")}, {set(2, "a", "x"), del(2, "a")}, {{{1, "keep"}, "1"}}},
        {"id deleted then given new keys",
         {set(5, "old", "1"), set(5, "gone", "2"), set(6, "other", "3")},
         {del_id(5), set(5, "new", "4")},
         {{{5, "new"}, "4"}, {{6, "other"}, "3"}}},
        {"deleted before delete-all stay deleted",
         {set(1, "a", "1"), set(2, "b", "2")},
         {del(1, "a"), all, set(3, "c", "3")},
         {{{3, "c"}, "3"}}},
        {"batch mixing writes and deletes",
         {set(1, "a", "0")},
         {begin, set(1, "a", "1"), set(1, "b", "2"), del(1, "a"), set(2, "c", "3"), del_id(2), set(4, "d", "4"),
          end},
         {{{1, "b"}, "2"}, {{4, "d"}, "4"}}},
        {"delete then write inside a batch",
         {set(1, "a", "0")},
         {begin, del(1, "a"), set(1, "a", "1"), end},
         {{{1, "a"}, "1"}}},
        {"batch left open at close", {}, {begin, set(1, "a", "1"), set(1, "b", "2")},
         {{{1, "a"}, "1"}, {{1, "b"}, "2"}}},
        {"id written and deleted within one batch", {}, {begin, set(9, "a", "1"), del_id(9), end}, {}},
    };

    for (const PersistenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        this->store_.reset();
        std::filesystem::remove_all(this->dir_.File("store.db"));

        auto store = this->Open();
        Apply(*store, c.first);
        store.reset();
        store = this->Open();
        Apply(*store, c.second);
        if (!store->InTransaction()) {
            EXPECT_EQ(Snapshot(*store, c), c.expected) << "before closing";
        }
        store.reset();
        store = this->Open();
        EXPECT_EQ(Snapshot(*store, c), c.expected) << "after reopening";
    }
}

TYPED_TEST(KeyValueStorageTest, UnopenableFileThrows)
{
    if (!TypeParam::kOpenFailureThrows)
        GTEST_SKIP() << "this store reports a failed open through its results, or starts without its file";
    EXPECT_THROW(TypeParam::Open(this->dir_.File("missing/folder/store.db")), std::exception);
}

} // namespace
} // namespace db
} // namespace pndk
