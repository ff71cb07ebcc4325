#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "cdm/ManifestParserException.h"
#include "fetchwell/ManifestParser.h"

namespace {

using pncdm::AssetRequirementEnum;
using pncdm::AssetTypeEnum;

const char* const kTag = "ManifestParser";
const std::int64_t kMax32 = 2147483647;
const std::int64_t kMin32 = -2147483647 - 1;

struct ExpectedAsset {
    std::string deliveryType;
    std::string endpointType;
    std::string url;
    std::string id;
    AssetRequirementEnum requirement;
    std::string responseContext;
    std::string directUrl;
    std::int64_t size;
    std::int64_t expiresAfter;
    AssetTypeEnum type;
};

// An asset with every field at its value for an absent key, but for its id.
ExpectedAsset Defaults(const std::string& id) {
    return {"", "", "", id, AssetRequirementEnum::Optional, "", "", -1, -1, AssetTypeEnum::UNKNOWN_ASSET};
}

struct ParsedCase {
    const char* fixture;
    std::vector<std::string> content;  // id, type, revision, sampling
    std::string responseContext;
    std::vector<ExpectedAsset> assets;
};

// Fails the test with the message field when the parser refuses the file.
std::shared_ptr<cdm::Manifest> ParseOrFail(const std::string& path) {
    try {
        return ManifestParser().Parse(path);
    } catch (const cdm::ManifestParserException& e) {
        ADD_FAILURE() << path << ": " << e.message;
    } catch (const std::exception& e) {
        ADD_FAILURE() << path << ": " << e.what();
    }
    return nullptr;
}

TEST(ManifestParserTest, FixturesParse) {
    const std::vector<ParsedCase> cases{
        {"complete.mf",
         {"BOOK0001", "EBOK", "rev-42", "FULL"},
         "ctx-top-01",
         {{"DOWNLOAD", "HTTP", "http://127.0.0.1/books/0001/main", "asset-main-0001", AssetRequirementEnum::Required,
           "ctx-asset-01", "http://127.0.0.1/direct/0001", 1048576, 3600, AssetTypeEnum::PAGORA_MAIN_BASE},
          {"DOWNLOAD", "HTTP", "http://127.0.0.1/books/0001/voucher", "asset-voucher-0001",
           AssetRequirementEnum::Deferred, "", "", 512, -1, AssetTypeEnum::DRM_VOUCHER}}},
        {"empty-content-and-resources.mf", {"", "", "", ""}, "", {}},
        // Keys match regardless of case; names in the tables match exactly,
        // and an unknown or empty name falls back.
        {"key-case-and-names.mf",
         {"BOOK0002", "", "", ""},
         "",
         {{"", "", "", "asset-a", AssetRequirementEnum::Preferred, "", "", -1, -1, AssetTypeEnum::MANIFEST},
          Defaults("asset-b"),
          Defaults("asset-c")}},
        {"defaults.mf",
         {"BOOK0003", "", "", ""},
         "",
         {Defaults(""),
          {"", "HTTP", "", "no-optimal-endpoint", AssetRequirementEnum::Optional, "", "", -1, -1,
           AssetTypeEnum::UNKNOWN_ASSET},
          Defaults("endpoints-not-objects"),
          Defaults("optimal-endpoint-empty")}},
        {"integers.mf",
         {"", "", "", ""},
         "",
         {{"", "", "", "huge", AssetRequirementEnum::Optional, "", "", kMax32, kMin32, AssetTypeEnum::UNKNOWN_ASSET},
          {"", "", "", "fraction", AssetRequirementEnum::Optional, "", "", 12, -12, AssetTypeEnum::UNKNOWN_ASSET},
          {"", "", "", "edge", AssetRequirementEnum::Optional, "", "", kMax32, kMin32, AssetTypeEnum::UNKNOWN_ASSET},
          {"", "", "", "true-and-text", AssetRequirementEnum::Optional, "", "", 1, 0, AssetTypeEnum::UNKNOWN_ASSET},
          {"", "", "", "null-and-false", AssetRequirementEnum::Optional, "", "", 0, 0, AssetTypeEnum::UNKNOWN_ASSET},
          {"", "", "", "object-and-array", AssetRequirementEnum::Optional, "", "", 0, 0,
           AssetTypeEnum::UNKNOWN_ASSET}}},
        {"text-true.mf",
         {"", "EBOK", "", ""},
         "",
         {{"DOWNLOAD", "", "", "", AssetRequirementEnum::Optional, "", "", -1, -1, AssetTypeEnum::UNKNOWN_ASSET}}},
        // One asset per field value, in the order of the file.
        {"resources-object.mf",
         {"BOOK0004", "", "", ""},
         "",
         {{"", "", "", "first-in-file", AssetRequirementEnum::Optional, "", "", -1, -1, AssetTypeEnum::DRM_VOUCHER},
          {"", "", "", "second-in-file", AssetRequirementEnum::Optional, "", "", -1, -1,
           AssetTypeEnum::PAGORA_MAIN_IMG}}},
        {"resources-not-a-list.mf", {"BOOK0005", "", "", ""}, "", {}},
        {"elements-not-objects.mf", {"", "", "", ""}, "", {Defaults(""), Defaults(""), Defaults(""), Defaults("")}},
        {"first-key-counts.mf", {"first", "", "", ""}, "", {Defaults("asset-first")}},
        // Texts are kept as they are: deciding what may become a file name
        // is left to where names are built.
        {"texts-unchanged.mf",
         {"BOOK0006", "caf\xc3\xa9 \"quoted\"", "", ""},
         "",
         {{" spaced ", "", "http://127.0.0.1/a b?c=d&e", "../outside/../x", AssetRequirementEnum::Optional, "", "",
           -1, -1, AssetTypeEnum::UNKNOWN_ASSET}}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::shared_ptr<cdm::Manifest> manifest = ParseOrFail(fetchwelltest::DataPath(std::string("manifest/") + c.fixture));
        ASSERT_NE(manifest, nullptr);

        std::shared_ptr<cdm::ManifestContent> content = manifest->GetContent();
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->GetId(), c.content[0]);
        EXPECT_EQ(content->GetType(), c.content[1]);
        EXPECT_EQ(content->GetRevision(), c.content[2]);
        EXPECT_EQ(content->GetSampling(), c.content[3]);
        EXPECT_EQ(manifest->GetResponseContext(), c.responseContext);

        std::vector<std::shared_ptr<pncdm::Asset>> assets = manifest->GetResources();
        ASSERT_EQ(assets.size(), c.assets.size());
        for (std::size_t i = 0; i < assets.size(); ++i) {
            SCOPED_TRACE("asset " + std::to_string(i));
            const ExpectedAsset& want = c.assets[i];
            const pncdm::Asset& got = *assets[i];
            EXPECT_EQ(got.GetDeliveryType(), want.deliveryType);
            EXPECT_EQ(got.GetEndpointType(), want.endpointType);
            EXPECT_EQ(got.GetUrl(), want.url);
            EXPECT_EQ(got.GetId(), want.id);
            EXPECT_EQ(got.GetRequirement(), want.requirement);
            EXPECT_EQ(got.GetResponseContext(), want.responseContext);
            EXPECT_EQ(got.GetDirectUrl(), want.directUrl);
            EXPECT_EQ(got.GetSize(), want.size);
            EXPECT_EQ(got.GetExpiresAfter(), want.expiresAfter);
            EXPECT_EQ(got.GetType(), want.type);
        }
    }
}

// What a refusal looks like: the exception's message field, and the error
// line logged at level 10 (the field, not what(), carries the reason).
void ExpectRefused(const std::string& path, const char* message, const char* logLine) {
    fetchwelltest::LogCapture log;
    try {
        ManifestParser().Parse(path);
        ADD_FAILURE() << path << " parsed";
    } catch (const cdm::ManifestParserException& e) {
        ASSERT_NE(e.message, nullptr);
        EXPECT_STREQ(e.message, message) << path;
        EXPECT_STREQ(e.what(), std::exception().what());
    } catch (const std::exception& e) {
        ADD_FAILURE() << path << ": other exception: " << e.what();
    }
    EXPECT_EQ(log.count(logLine, kTag, 10), 1u) << path;
}

TEST(ManifestParserTest, MalformedFixturesAreRefused) {
    const char* const missing = "Missing required field for manifest";
    for (const char* fixture : {"blanks-only.mf", "not-json.mf", "truncated.mf", "missing-content.mf",
                                "missing-resources.mf", "array-root.mf"}) {
        SCOPED_TRACE(fixture);
        ExpectRefused(fetchwelltest::DataPath(std::string("manifest/") + fixture), missing, "Missing required field");
    }
}

TEST(ManifestParserTest, TextFieldOfAnotherTypeIsALogicError) {
    for (const char* fixture : {"id-null.mf", "id-false.mf", "id-number.mf", "url-array.mf", "revision-object.mf",
                                "response-context-number.mf"}) {
        SCOPED_TRACE(fixture);
        const std::string path = fetchwelltest::DataPath(std::string("manifest/") + fixture);
        EXPECT_THROW(ManifestParser().Parse(path), std::logic_error);
        // Not the parser's own refusal, which the worker handles apart.
        try {
            ManifestParser().Parse(path);
        } catch (const cdm::ManifestParserException&) {
            ADD_FAILURE() << "a manifest refusal, not a logic error";
        } catch (const std::logic_error&) {
        }
    }
}

TEST(ManifestParserTest, FilesThatCannotBeRead) {
    fetchwelltest::TempDir dir;
    const char* const gone = "File does not exists";

    ExpectRefused(dir.file("absent.mf"), gone, gone);
    ExpectRefused(dir.write("empty.mf", ""), "Empty manifest file", "Empty manifest file");

    ASSERT_EQ(mkdir(dir.file("folder.mf").c_str(), 0700), 0);
    ExpectRefused(dir.file("folder.mf"), gone, gone);

    // A link is not followed, even to a good manifest.
    const std::string good = dir.write("good.mf", R"({"content": {}, "resources": []})");
    ASSERT_EQ(symlink(good.c_str(), dir.file("link.mf").c_str()), 0);
    ExpectRefused(dir.file("link.mf"), gone, gone);
    ASSERT_NE(ParseOrFail(good), nullptr);

    ExpectRefused("", gone, gone);
}

// A FIFO has no writer here: a parser that opened it for reading would wait
// for ever. It must be answered at once, without opening it.
TEST(ManifestParserTest, FifoIsAnsweredWithoutWaiting) {
    fetchwelltest::TempDir dir;
    const std::string fifo = dir.file("fifo.mf");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    auto parse = std::async(std::launch::async, [&fifo]() -> std::string {
        try {
            ManifestParser().Parse(fifo);
            return "parsed";
        } catch (const cdm::ManifestParserException& e) {
            return e.message;
        } catch (const std::exception& e) {
            return e.what();
        }
    });
    if (parse.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Give the blocked reader a writer that closes at once, so the test
        // ends with its failure instead of hanging.
        int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) {
            close(writer);
        }
        FAIL() << "parsing a FIFO still waits after 10 s";
    }
    EXPECT_EQ(parse.get(), "File does not exists");
}

TEST(ManifestParserTest, SizeLimit) {
    fetchwelltest::TempDir dir;
    const std::string document = R"({"content": {"id": "BOOK0007"}, "resources": []})";

    // Exactly at the limit still parses (blanks after the document count
    // towards the size and are ignored).
    std::string atLimit = document;
    atLimit.resize(ManifestParser::kMaxManifestBytes, ' ');
    std::shared_ptr<cdm::Manifest> manifest = ParseOrFail(dir.write("limit.mf", atLimit));
    ASSERT_NE(manifest, nullptr);
    EXPECT_EQ(manifest->GetContent()->GetId(), "BOOK0007");

    std::string above = document;
    above.resize(17u * 1024u * 1024u, ' ');
    ExpectRefused(dir.write("large.mf", above), "Manifest file too large", "Manifest file too large");

    std::string oneMore = document;
    oneMore.resize(ManifestParser::kMaxManifestBytes + 1, ' ');
    ExpectRefused(dir.write("one-more.mf", oneMore), "Manifest file too large", "Manifest file too large");
}

}  // namespace
