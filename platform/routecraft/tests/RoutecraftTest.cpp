#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "routecraft/routecraft.h"

namespace {

class Table {
public:
    Table() : table_(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)) {}
    ~Table() { g_hash_table_destroy(table_); }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    void put(const char* key, const char* value) { g_hash_table_insert(table_, g_strdup(key), g_strdup(value)); }
    GHashTable* get() const { return table_; }

private:
    GHashTable* table_;
};

std::string UrlOf(const char* kind, GHashTable* params) {
    char* url = nullptr;
    EXPECT_EQ(getUrl(kind, params, &url), 0);
    return url != nullptr ? url : "<null>";
}

TEST(RoutecraftTest, UrlListsPairsInKeyOrderEncoded) {
    struct Case {
        const char* key;
        const char* value;
        const char* encoded;
    };
    const Case cases[] = {
        {"plain", "Az09-._~", "plain=Az09-._~"},
        {"space", "a b", "space=a%20b"},
        {"reserved", "a&b=c?d/e#f+g%h", "reserved=a%26b%3Dc%3Fd%2Fe%23f%2Bg%25h"},
        {"utf8", "\xC3\xA9", "utf8=%C3%A9"},
        {"empty", "", "empty="},
        {"odd key", "x", "odd%20key=x"},
    };
    for (const Case& c : cases) {
        Table params;
        params.put(c.key, c.value);
        EXPECT_EQ(UrlOf("cmd.get.sidecar", params.get()), std::string("http://127.0.0.1/cmd.get.sidecar?") + c.encoded)
            << c.key;
    }

    Table params;
    params.put("type", "EBOK");
    params.put("key", "B00K");
    params.put("guid", "g-1");
    params.put("device_lto", "-12");
    params.put("Upper", "u");
    EXPECT_EQ(UrlOf("cmd.get.sidecar", params.get()),
              "http://127.0.0.1/cmd.get.sidecar?Upper=u&device_lto=-12&guid=g-1&key=B00K&type=EBOK");
    EXPECT_EQ(UrlOf("a/b", nullptr), "http://127.0.0.1/a%2Fb?");
}

TEST(RoutecraftTest, TextStaysUntilTheSameThreadCallsAgain) {
    Table first;
    first.put("n", "1");
    char* url = nullptr;
    ASSERT_EQ(getUrl("kind", first.get(), &url), 0);
    const char* kept = url;

    std::string other;
    std::thread([&other] {
        Table second;
        second.put("n", "2");
        char* theirs = nullptr;
        getUrl("kind", second.get(), &theirs);
        other = theirs;
    }).join();
    EXPECT_EQ(other, "http://127.0.0.1/kind?n=2");
    EXPECT_STREQ(kept, "http://127.0.0.1/kind?n=1");
}

TEST(RoutecraftTest, BadArgumentsStoreTheEmptyText) {
    char* url = nullptr;
    EXPECT_EQ(getUrl(nullptr, nullptr, &url), -1);
    ASSERT_NE(url, nullptr);
    EXPECT_STREQ(url, "");
    EXPECT_EQ(getUrl("kind", nullptr, nullptr), -1);
    EXPECT_EQ(getAllZentroHeaders(nullptr), -1);
}

TEST(RoutecraftTest, HeadersAreTwoStaticPairs) {
    GHashTable* headers = g_hash_table_new(g_str_hash, g_str_equal);
    ASSERT_EQ(getAllZentroHeaders(headers), 0);
    EXPECT_EQ(g_hash_table_size(headers), 2u);
    EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(headers, "User-Agent")), "Routecraft/1.0");
    EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(headers, "X-Zntr-Client")), "pagora-reader");
    g_hash_table_destroy(headers);
}

}  // namespace
