#include <cJSON.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fetchwell/ClientDataGenerator.h"
#include "fetchwell/ClientDataHelper.h"
#include "fetchwell/UpdateCCDB.h"
#include "pncdm/Utils.h"

namespace {

struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// Parses a request text and releases it as its receiver must.
Json Take(char* text) {
    EXPECT_NE(text, nullptr);
    EXPECT_NE(std::string(text).find("\n\t"), std::string::npos) << "formatted printer: " << text;
    Json json(cJSON_Parse(text));
    std::free(text);
    return json;
}

std::vector<std::string> Keys(const cJSON* object) {
    std::vector<std::string> keys;
    for (const cJSON* member = object != nullptr ? object->child : nullptr; member != nullptr; member = member->next) {
        keys.push_back(member->string);
    }
    return keys;
}

// "path=value" of each condition of the filter's "And", in order.
std::vector<std::string> Conditions(const cJSON* request) {
    std::vector<std::string> out;
    const cJSON* all = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(request, "filter"), "And");
    const cJSON* condition = nullptr;
    cJSON_ArrayForEach(condition, all) {
        EXPECT_EQ(Keys(condition), std::vector<std::string>{"Equals"});
        const cJSON* equals = cJSON_GetObjectItemCaseSensitive(condition, "Equals");
        EXPECT_EQ(Keys(equals), (std::vector<std::string>{"path", "value"}));
        const cJSON* value = cJSON_GetObjectItemCaseSensitive(equals, "value");
        const std::string text = cJSON_IsString(value) ? value->valuestring : cJSON_IsFalse(value) ? "<false>" : "<other>";
        out.push_back(std::string(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(equals, "path"))) + "=" + text);
    }
    return out;
}

const std::string kOddKey = "B0\"0\\K\n\xC3\xA9";

TEST(CatalogRequestTest, ClientDataQueryAsksForKeyAndType) {
    Json request = Take(ClientDataGenerator().BuildQueryRequest(kOddKey, "EBOK"));
    ASSERT_TRUE(request);
    EXPECT_EQ(Keys(request.get()), (std::vector<std::string>{"type", "resultType", "filter"}));
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(request.get(), "type")), "QueryRequest");
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(request.get(), "resultType")), "full");
    EXPECT_EQ(Keys(cJSON_GetObjectItem(request.get(), "filter")), std::vector<std::string>{"And"});
    EXPECT_EQ(Conditions(request.get()), (std::vector<std::string>{"cdeKey=" + kOddKey, "cdeType=EBOK"}));
}

TEST(CatalogRequestTest, UuidQueryAsksForEntriesNotArchived) {
    Json request = Take(UpdateCCDB().BuildUuidQuery(kOddKey, "PDOC"));
    ASSERT_TRUE(request);
    EXPECT_EQ(Keys(request.get()), (std::vector<std::string>{"type", "resultType", "filter"}));
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(request.get(), "type")), "QueryRequest");
    EXPECT_EQ(Conditions(request.get()),
              (std::vector<std::string>{"cdeKey=" + kOddKey, "isArchived=<false>", "cdeType=PDOC"}));
}

TEST(CatalogRequestTest, ChangeClearsTheDownloadingFlag) {
    Json request = Take(UpdateCCDB().BuildChangeRequest("u-\"1\""));
    ASSERT_TRUE(request);
    EXPECT_EQ(Keys(request.get()), (std::vector<std::string>{"type", "commands"}));
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(request.get(), "type")), "ChangeRequest");
    const cJSON* commands = cJSON_GetObjectItem(request.get(), "commands");
    ASSERT_EQ(cJSON_GetArraySize(commands), 1);
    const cJSON* command = cJSON_GetArrayItem(commands, 0);
    EXPECT_EQ(Keys(command), std::vector<std::string>{"update"});
    const cJSON* update = cJSON_GetObjectItem(command, "update");
    EXPECT_EQ(Keys(update), (std::vector<std::string>{"uuid", "isDownloading"}));
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(update, "uuid")), "u-\"1\"");
    EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItem(update, "isDownloading")));
}

TEST(UtilsTest, SanitiserReplacesTheNineCharactersOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"A/B", "A_B"},
        {"<>:\"/\\|?*", "_________"},
        {"Plain title, 2nd ed. (\xC3\xA9t\xC3\xA9) #1 & more", "Plain title, 2nd ed. (\xC3\xA9t\xC3\xA9) #1 & more"},
        {"", ""},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        std::string text = c.first;
        pncdm::Utils::GetInstance()->SanitizeFileName(text);
        EXPECT_EQ(text, c.second);
    }
}

TEST(ClientDataParseTest, LongTitleIsCutThenSanitised) {
    std::string title;
    for (int i = 0; i < 20; ++i) {
        title += "ab/cd:ef?g";  // ten bytes, three of them forbidden
    }
    ASSERT_EQ(title.size(), 200u);
    std::map<std::string, std::string> data;
    ASSERT_TRUE(ClientDataHelper().ParseResponse(R"({"values": [{"titles": [{"display": ")" + title + R"("}]}]})", data));
    std::string expected = title.substr(0, 151);
    pncdm::Utils::GetInstance()->SanitizeFileName(expected);
    ASSERT_EQ(data["title"].size(), 151u);
    EXPECT_EQ(data["title"], expected);
    EXPECT_EQ(data["title"].find_first_of("/:?"), std::string::npos);
}

TEST(ClientDataParseTest, MembersOfAnotherFormAreSkipped) {
    struct Case {
        const char* reply;
        std::map<std::string, std::string> data;  // {"<none>", ""}: ParseResponse is false
    };
    const std::map<std::string, std::string> none = {{"<none>", ""}};
    const Case cases[] = {
        {"not json", none},
        {R"({"values": []})", none},
        {R"({"values": {}})", none},
        {R"({})", none},
        {R"([{"uuid": "u"}])", none},
        {R"({"values": [{}]})", {}},
        {R"({"values": [{"titles": [], "credits": []}]})", {}},
        {R"({"values": [{"titles": [{}]}]})", {}},
        {R"({"values": [{"titles": [{"display": 5, "language": "en"}]}]})", {{"language", "en"}}},
        {R"({"values": [{"titles": {"display": "T"}}]})", {}},
        {R"({"values": [{"credits": [{"name": "Ann"}]}]})", {}},
        {R"({"values": [{"credits": [{"name": {"display": "Ann"}}, {"name": {"display": "Bob"}}]}]})", {{"credit", "Ann"}}},
        {R"({"values": [{"thumbnail": 7}]})", {}},
        {R"({"values": [{"publicationDate": {"y": 2019}}]})", {{"publicationDate", "{\n\t\"y\":\t2019\n}"}}},
        {R"({"values": [{"publicationDate": null, "isArchived": "yes"}]})",
         {{"publicationDate", "null"}, {"isArchived", "\"yes\""}}},
        {R"({"values": [7, {"thumbnail": "second"}]})", {}},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> data;
        const bool found = ClientDataHelper().ParseResponse(c.reply, data);
        if (c.data == none) {
            EXPECT_FALSE(found) << c.reply;
            EXPECT_TRUE(data.empty()) << c.reply;
        } else {
            EXPECT_TRUE(found) << c.reply;
            EXPECT_EQ(data, c.data) << c.reply;
        }
    }
}

TEST(ClientDataParseTest, KeysAlreadyThereKeepTheirValues) {
    std::map<std::string, std::string> data = {{"title", "from todo"}};
    ASSERT_TRUE(ClientDataHelper().ParseResponse(
        R"({"values": [{"titles": [{"display": "T", "language": "de", "collation": "t"}], "isArchived": true}]})", data));
    const std::map<std::string, std::string> expected = {
        {"title", "from todo"}, {"language", "de"}, {"collationTitle", "t"}, {"isArchived", "true"}};
    EXPECT_EQ(data, expected);
}

}  // namespace
