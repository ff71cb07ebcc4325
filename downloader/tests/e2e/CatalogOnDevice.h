// A fixture for tests against fake-catalogd on the device's port 9101: the
// device's session token written for the test, and the catalog that expects
// it. Both are gone after TearDown.
#ifndef FETCHWELL_TESTS_E2E_CATALOGONDEVICE_H
#define FETCHWELL_TESTS_E2E_CATALOGONDEVICE_H

#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "catalogd/FakeCatalogd.h"
#include "devicepath/DevicePath.h"
#include "pncdm/DownloadManagerTransportInterface.h"

namespace fetchwelltest {

class CatalogOnDevice : public ::testing::Test {
protected:
    void TearDown() override {
        catalog_.reset();
        if (!sessionToken_.empty()) {
            std::filesystem::remove(sessionToken_);
        }
    }

    // Writes `token` as the device's session token. A build without
    // DEVICE_ROOT skips the test instead: it would write the device's own.
    void WriteSessionToken(const std::string& token) {
        if (std::string(devicepath::root()).empty()) {
            GTEST_SKIP() << "needs a build with DEVICE_ROOT set; it would write the device's session token";
        }
        sessionToken_ = devicepath::path("/tmp/session_token");
        std::filesystem::create_directories(std::filesystem::path(sessionToken_).parent_path());
        std::ofstream(sessionToken_, std::ios::binary) << token;
    }

    // The catalog on port 9101 over data/catalog/`entries`, expecting
    // `token` (the file that holds it ends with a line feed).
    catalogd::FakeCatalogd::Options CatalogOptions(const std::string& entries, const std::string& token) const {
        catalogd::FakeCatalogd::Options options;
        options.entriesFile = DataPath("catalog/" + entries);
        options.tokenFile = dir_.write("expected-token", token + "\n");
        options.port = 9101;
        return options;
    }

    // What the download service's bus tests need before their catalog: the
    // private bus (its absence fails the test), the device's session token
    // `token` (skips as WriteSessionToken does) and the bus transport. The
    // caller returns when IsSkipped() or HasFatalFailure().
    void PrepareBusService(const std::string& token) {
        ASSERT_NE(std::getenv("VESK_BUS_ADDRESS"), nullptr)
            << "VESK_BUS_ADDRESS is not set: these tests need the private bus that scripts/test starts "
               "(or: source scripts/services.sh && pagora_start_services)";
        WriteSessionToken(token);
        if (IsSkipped()) {
            return;
        }
        ASSERT_NE(pncdm::DownloadManagerTransportInterface::GetInstance(), nullptr);
    }

    void StartCatalog(const catalogd::FakeCatalogd::Options& options) {
        catalog_.reset(new catalogd::FakeCatalogd(options));
        ASSERT_TRUE(catalog_->running()) << "the fake catalog could not listen on 127.0.0.1:9101";
    }

    TempDir dir_;
    std::string sessionToken_;
    std::unique_ptr<catalogd::FakeCatalogd> catalog_;
};

}  // namespace fetchwelltest

#endif  // FETCHWELL_TESTS_E2E_CATALOGONDEVICE_H
