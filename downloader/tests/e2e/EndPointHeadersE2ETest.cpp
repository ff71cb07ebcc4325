// The header sets read the dynamic configuration and the device id from
// their fixed device paths, here under the build's device root.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "devicepath/DevicePath.h"
#include "pncdm/EndPointGenerator.h"

namespace {

using Headers = std::map<std::string, std::string>;
const char* const kTag = "EndPointGenerator";

class EndPointHeadersE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(devicepath::root()).empty()) {
            GTEST_SKIP() << "needs a build with DEVICE_ROOT set; it would write the device's own files";
        }
        config_ = devicepath::path("/var/local/dynconfig.json");
        usid_ = devicepath::path("/proc/usid");
        for (const std::string& file : {config_, usid_}) {
            std::filesystem::create_directories(std::filesystem::path(file).parent_path());
            std::filesystem::remove(file);
        }
        writeConfig(R"({"cor.id": "COR-1", "marketplace.obfuscated.id": "PFM-1"})");
        writeUsid("abc\n");
    }
    void TearDown() override {
        for (const std::string& file : {config_, usid_}) {
            if (!file.empty()) {
                std::filesystem::remove(file);
            }
        }
    }
    void writeConfig(const std::string& text) { std::ofstream(config_, std::ios::binary) << text; }
    void writeUsid(const std::string& text) { std::ofstream(usid_, std::ios::binary) << text; }

    static std::vector<std::string> Names(const Headers& headers) {
        std::vector<std::string> names;
        for (const auto& header : headers) {
            names.push_back(header.first);
        }
        return names;
    }

    // Checks that `id` is prefix + a decimal stamp.
    static void ExpectStamped(const std::string& id, const std::string& prefix) {
        ASSERT_EQ(id.compare(0, prefix.size(), prefix), 0) << id;
        const std::string stamp = id.substr(prefix.size());
        ASSERT_FALSE(stamp.empty()) << id;
        EXPECT_EQ(std::to_string(std::stol(stamp)), stamp) << id;
    }

    std::string config_;
    std::string usid_;
};

TEST_F(EndPointHeadersE2ETest, ZdpSetHasNineHeaders) {
    for (bool archived : {false, true}) {
        fetchwelltest::LogCapture log;
        Headers headers;
        pncdm::EndPointGenerator().GenerateZdpEndpoint(headers, "B00K", archived);
        EXPECT_EQ(Names(headers),
                  (std::vector<std::string>{"Accept", "Accept-Language", "X-ZDP-AttemptCount", "X-ZDP-COR",
                                            "X-ZDP-CorrelationId", "X-ZDP-PFM", "X-Zntr-RequestId", "x-ZDP-Reason",
                                            "x-pn-appID"}));
        EXPECT_EQ(headers["Accept"], "application/json");
        EXPECT_EQ(headers["Accept-Language"], "en-US");
        EXPECT_EQ(headers["X-ZDP-AttemptCount"], "1");
        EXPECT_EQ(headers["X-ZDP-COR"], "COR-1");
        EXPECT_EQ(headers["X-ZDP-PFM"], "PFM-1");
        EXPECT_EQ(headers["x-pn-appID"], "PagoraAPP:com.tamsel.content");
        EXPECT_EQ(headers["x-ZDP-Reason"], archived ? "ArchivedItem" : "ServerInstruction");
        ExpectStamped(headers["X-ZDP-CorrelationId"], "APP:Reader:2D93E8:B00K:");
        ExpectStamped("stamp " + headers["X-Zntr-RequestId"], "stamp ");
        EXPECT_EQ(log.count("Successfully generated ZDP Endpoint", kTag, 2), 1u);
        EXPECT_EQ(log.count("Succesfully generated Correlation ID", kTag, 2), 1u);
    }
}

TEST_F(EndPointHeadersE2ETest, HeadersAlreadyThereKeepTheirValues) {
    Headers headers = {{"Accept", "application/x-voucher"}, {"x-ZDP-Reason", "Mine"}};
    pncdm::EndPointGenerator().GenerateZdpEndpoint(headers, "B00K", true);
    EXPECT_EQ(headers["Accept"], "application/x-voucher");
    EXPECT_EQ(headers["x-ZDP-Reason"], "Mine");
    EXPECT_EQ(headers.size(), 9u);
}

TEST_F(EndPointHeadersE2ETest, UnsetConfigurationLeavesItsHeaderOut) {
    struct Case {
        const char* config;  // null: no file
        bool cor;
        bool pfm;
    };
    const Case cases[] = {
        {R"({"marketplace.obfuscated.id": "PFM-1"})", false, true},
        {R"({"cor.id": "COR-1", "marketplace.obfuscated.id": 5})", true, false},
        {"not json", false, false},
        {nullptr, false, false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(config_);
        if (c.config != nullptr) {
            writeConfig(c.config);
        }
        fetchwelltest::LogCapture log;
        Headers headers;
        pncdm::EndPointGenerator().GenerateZdpEndpoint(headers, "B00K", false);
        const std::string label = c.config != nullptr ? c.config : "no file";
        EXPECT_EQ(headers.count("X-ZDP-COR"), c.cor ? 1u : 0u) << label;
        EXPECT_EQ(headers.count("X-ZDP-PFM"), c.pfm ? 1u : 0u) << label;
        EXPECT_EQ(headers.size(), 7u + (c.cor ? 1 : 0) + (c.pfm ? 1 : 0)) << label;
        EXPECT_EQ(log.count("Failed to get COR dynamic value", kTag, 10), c.cor ? 0u : 1u) << label;
        EXPECT_EQ(log.count("Failed to get PFM dynamic value", kTag, 10), c.pfm ? 0u : 1u) << label;
    }
}

TEST_F(EndPointHeadersE2ETest, NoDeviceIdLeavesTheCorrelationIdOut) {
    for (const char* usid : {static_cast<const char*>(nullptr), ""}) {
        std::filesystem::remove(usid_);
        if (usid != nullptr) {
            writeUsid(usid);
        }
        const std::string label = usid != nullptr ? "empty file" : "no file";
        fetchwelltest::LogCapture log;
        Headers zdp;
        pncdm::EndPointGenerator().GenerateZdpEndpoint(zdp, "B00K", false);
        EXPECT_EQ(zdp.count("X-ZDP-CorrelationId"), 0u) << label;
        EXPECT_EQ(zdp.size(), 8u) << label;

        Headers cde;
        pncdm::EndPointGenerator().GenerateCdeEndpoint(cde, "B00K");
        EXPECT_EQ(cde, (Headers{{"x-pn-appID", "PagoraAPP:com.tamsel.content"}})) << label;
        EXPECT_EQ(log.count("Failed to log generate CorID", kTag, 10), 1u) << label;
        EXPECT_EQ(log.count("Successfully generated CDE Endpoint", kTag, 2), 1u) << label;
        EXPECT_EQ(log.count("Failed to get DSN value", kTag, 2), usid == nullptr ? 2u : 0u) << label;
    }
}

TEST_F(EndPointHeadersE2ETest, CorrelationIdHashesTheFirstLineWithItsNewline) {
    const std::pair<const char*, const char*> cases[] = {
        {"abc\n", "APP:Reader:2D93E8:K:"},
        {"abc\nsecond line\n", "APP:Reader:2D93E8:K:"},
        {"abc", "APP:Reader:17862:K:"},
        {"\n", "APP:Reader:A:K:"},
        // Bytes count unsigned, and the sum wraps at 32 bits.
        {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "APP:Reader:EC45AF80:K:"},
    };
    for (const auto& c : cases) {
        writeUsid(c.first);
        ExpectStamped(pncdm::EndPointGenerator().GenerateCorrelationId("K"), c.second);
    }
    writeUsid("abc\n");
    Headers cde;
    pncdm::EndPointGenerator().GenerateCdeEndpoint(cde, "K");
    ASSERT_EQ(cde.size(), 2u);
    ExpectStamped(cde["X-ZDP-CorrelationId"], "APP:Reader:2D93E8:K:");
}

}  // namespace
