#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <type_traits>

#include "ftm/FileTransferRequest.h"
#include "ftm/FileTransferResponse.h"
#include "ftm/FileTransferStatus.h"
#include "ftm/FileTransferVocabulary.h"

namespace {

using ftm::FileTransferRequest;
using ftm::FileTransferResponse;
using ftm::FileTransferStatus;
using Map = std::map<std::string, std::string>;

static_assert(sizeof(ftm::FileTransferRequestTypeEnum) == 1, "request type is one byte");
static_assert(sizeof(ftm::AuthMethodEnum) == 1, "auth method is one byte");
static_assert(sizeof(ftm::FileTransferTransportEnum) == 1, "transport is one byte");
static_assert(sizeof(ftm::FileTransferStatusCodeEnum) == 4, "status code is 32 bits");
static_assert(std::is_unsigned<std::underlying_type_t<ftm::FileTransferErrorCodeEnum>>::value &&
                  sizeof(ftm::FileTransferErrorCodeEnum) == 1,
              "error code is one unsigned byte");
static_assert(std::is_unsigned<std::underlying_type_t<ftm::FileTransferDeferredCodeEnum>>::value &&
                  sizeof(ftm::FileTransferDeferredCodeEnum) == 1,
              "deferred code is one unsigned byte");
static_assert(!std::has_virtual_destructor<ftm::FileTransferListener>::value,
              "the listener has no virtual destructor");
static_assert(!std::is_copy_assignable<FileTransferStatus>::value, "a status offers no copy assignment");

std::shared_ptr<FileTransferStatus> FullStatus() {
    auto s = std::make_shared<FileTransferStatus>();
    s->SetTransferId(41);
    s->SetClientData("{ \"a\":\"1\"}");
    s->SetErrorMessage("error message");
    s->SetDeleteReason("delete reason");
    s->SetBytesFileTransferred(5000000000LL);
    s->SetOverallFileTransferRate(-3);
    s->SetTotalLength(6000000000LL);
    s->SetCurrentFileTransferRate(77);
    s->SetNumberOfServerFailures(2);
    s->SetFileTransferStatusCode(static_cast<ftm::FileTransferStatusCodeEnum>(-7));
    s->SetFileTransferErrorCode(static_cast<ftm::FileTransferErrorCodeEnum>(200));
    s->SetFileTransferDeferredCode(static_cast<ftm::FileTransferDeferredCodeEnum>(3));
    s->SetFileTransferResponseHeaders({{"ETag", "\"x\""}, {"Content-Length", "12"}});
    s->SetFileTransferResponseBody(std::string("body\0with nul", 13));
    s->SetFileTransferResponseCode(206);
    s->SetErrorServerName("server.example");
    return s;
}

void ExpectSameFields(const FileTransferStatus& a, const FileTransferStatus& b) {
    EXPECT_EQ(a.GetTransferId(), b.GetTransferId());
    EXPECT_EQ(a.GetClientData(), b.GetClientData());
    EXPECT_EQ(a.GetErrorMessage(), b.GetErrorMessage());
    EXPECT_EQ(a.GetDeleteReason(), b.GetDeleteReason());
    EXPECT_EQ(a.GetBytesFileTransferred(), b.GetBytesFileTransferred());
    EXPECT_EQ(a.GetOverallFileTransferRate(), b.GetOverallFileTransferRate());
    EXPECT_EQ(a.GetTotalLength(), b.GetTotalLength());
    EXPECT_EQ(a.GetCurrentFileTransferRate(), b.GetCurrentFileTransferRate());
    EXPECT_EQ(a.GetNumberOfServerFailures(), b.GetNumberOfServerFailures());
    EXPECT_EQ(a.GetFileTransferStatusCode(), b.GetFileTransferStatusCode());
    EXPECT_EQ(a.GetFileTransferErrorCode(), b.GetFileTransferErrorCode());
    EXPECT_EQ(a.GetFileTransferDeferredCode(), b.GetFileTransferDeferredCode());
    EXPECT_EQ(a.GetFileTransferResponseHeaders(), b.GetFileTransferResponseHeaders());
    EXPECT_EQ(a.GetFileTransferResponseBody(), b.GetFileTransferResponseBody());
    EXPECT_EQ(a.GetFileTransferResponseCode(), b.GetFileTransferResponseCode());
    EXPECT_EQ(a.GetErrorServerName(), b.GetErrorServerName());
}

TEST(Records, NewRecordsStartEmptyAndAtZero) {
    FileTransferRequest request;
    EXPECT_TRUE(request.GetUrl().empty());
    EXPECT_TRUE(request.GetHeaders().empty());
    EXPECT_TRUE(request.GetClientData().empty());
    EXPECT_EQ(request.GetListener(), nullptr);
    EXPECT_EQ(request.GetOptimalUrlExpiry(), 0);
    EXPECT_EQ(request.GetPriority(), 0);
    EXPECT_EQ(request.GetProgressInterval(), 0);
    EXPECT_EQ(request.GetAuthMethod(), 0);
    EXPECT_EQ(request.GetRequestType(), 0);
    EXPECT_EQ(request.GetExcludedTransports(), 0);
    EXPECT_FALSE(request.IsProgressive());
    EXPECT_FALSE(request.IsPersisted());

    FileTransferResponse response;
    EXPECT_EQ(response.GetFileTransferId(), 0);
    EXPECT_EQ(response.GetLastModificationTime(), 0);
    EXPECT_EQ(response.GetFileTransferRequest(), nullptr);

    // The status the manager makes on a refused enqueue sets only a few
    // fields; the content state subsystem reads the rest as they start.
    ExpectSameFields(FileTransferStatus(), FileTransferStatus(std::shared_ptr<FileTransferStatus>()));
    FileTransferStatus status;
    EXPECT_EQ(status.GetTransferId(), 0);
    EXPECT_EQ(status.GetFileTransferStatusCode(), 0);
    EXPECT_EQ(status.GetFileTransferResponseCode(), 0);
    EXPECT_EQ(status.GetNumberOfServerFailures(), 0);
    EXPECT_TRUE(status.GetFileTransferResponseHeaders().empty());
}

TEST(Records, ResponseKeepsADeepCopyOfTheStatus) {
    FileTransferResponse response;
    EXPECT_EQ(response.GetFileTransferStatus(), nullptr);

    auto given = FullStatus();
    response.SetFileTransferStatus(given);
    auto held = response.GetFileTransferStatus();
    ASSERT_NE(held, nullptr);
    EXPECT_NE(held, given);
    ExpectSameFields(*held, *given);

    given->SetFileTransferStatusCode(ftm::FILE_TRANSFER_STATUS_COMPLETED);
    given->SetFileTransferResponseHeaders({{"changed", "yes"}});
    given->SetClientData("changed");
    EXPECT_EQ(response.GetFileTransferStatus()->GetFileTransferStatusCode(), -7);
    EXPECT_EQ(response.GetFileTransferStatus()->GetFileTransferResponseHeaders().count("ETag"), 1u);
    EXPECT_EQ(response.GetFileTransferStatus()->GetClientData(), "{ \"a\":\"1\"}");

    // The getter hands out the held object itself, as the state manager
    // relies on; the next store replaces it.
    EXPECT_EQ(response.GetFileTransferStatus(), held);
    response.SetFileTransferStatus(given);
    EXPECT_NE(response.GetFileTransferStatus(), held);
    EXPECT_EQ(response.GetFileTransferStatus()->GetFileTransferStatusCode(), 8);

    response.SetFileTransferStatus(nullptr);
    EXPECT_EQ(response.GetFileTransferStatus(), nullptr);
}

TEST(Records, CopyingConstructorCopiesAllSixteenFields) {
    auto source = FullStatus();
    FileTransferStatus copy(source);
    ExpectSameFields(copy, *source);

    source->SetFileTransferResponseHeaders({});
    source->SetFileTransferResponseBody("");
    EXPECT_EQ(copy.GetFileTransferResponseHeaders().size(), 2u);
    EXPECT_EQ(copy.GetFileTransferResponseBody().size(), 13u);
}

TEST(Records, GettersReturnCopies) {
    FileTransferRequest request;
    request.SetHeaders({{"Authorization", "token"}});
    request.SetClientData({{"asin", "B0001"}});
    request.SetUrl("http://127.0.0.1/a");

    auto headers = request.GetHeaders();
    headers["Authorization"] = "changed";
    headers["Extra"] = "1";
    auto clientData = request.GetClientData();
    clientData.clear();
    auto url = request.GetUrl();
    url += "/more";

    EXPECT_EQ(request.GetHeaders(), (Map{{"Authorization", "token"}}));
    EXPECT_EQ(request.GetClientData(), (Map{{"asin", "B0001"}}));
    EXPECT_EQ(request.GetUrl(), "http://127.0.0.1/a");

    FileTransferStatus status;
    status.SetFileTransferResponseHeaders({{"a", "b"}});
    status.GetFileTransferResponseHeaders().clear();
    EXPECT_EQ(status.GetFileTransferResponseHeaders().size(), 1u);
}

// The maps are stored packed; whatever a map holds comes back unchanged.
TEST(Records, MapsComeBackAsTheyWereGiven) {
    const std::string nul("a\0b", 3);
    const std::string large(70000, 'x');
    const Map cases[] = {
        {},
        {{"", ""}},
        {{"", "empty name"}, {"empty value", ""}},
        {{nul, nul}, {"next", "after a NUL"}},
        {{"long", large}, {large, "long name"}},
        {{"\xff\xfe", "\x01\x02\x03\x04"}, {"b", "2"}, {"a", "1"}},
    };
    for (const Map& map : cases) {
        FileTransferRequest request;
        request.SetHeaders(map);
        request.SetClientData(map);
        EXPECT_EQ(request.GetHeaders(), map);
        EXPECT_EQ(request.GetClientData(), map);
        FileTransferStatus status;
        status.SetFileTransferResponseHeaders(map);
        EXPECT_EQ(status.GetFileTransferResponseHeaders(), map);
    }
}

TEST(Vocabulary, TablesHoldExactlyTheirRows) {
    EXPECT_EQ(ftm::TransferHeaderConstants(), (Map{{"X_PN_APPID", "x-pn-appID"},
                                                    {"TRANSFER_METHOD_PUT", "PUT"},
                                                    {"TRANSFER_METHOD_POST", "POST"},
                                                    {"TRANSFER_PARALLEL_CLASS_ANY", "*"},
                                                    {"TRANSFER_PARALLEL_CLASS_COVER", "cover"}}));
    EXPECT_EQ(ftm::RequestTypeNames(),
              (std::map<ftm::FileTransferRequestTypeEnum, std::string>{{ftm::FILE_TRANSFER_REQUEST_DOWNLOAD, "request_download"},
                                                                       {ftm::FILE_TRANSFER_REQUEST_UPLOAD, "request_upload"}}));
    EXPECT_EQ(ftm::TransportNames(),
              (std::map<ftm::FileTransferTransportEnum, std::string>{{ftm::FILE_TRANSFER_TRANSPORT_ANY, "ANY"},
                                                                     {ftm::FILE_TRANSFER_TRANSPORT_WAN, "WAN"},
                                                                     {ftm::FILE_TRANSFER_TRANSPORT_WIFI, "WIFI"}}));
    EXPECT_EQ(ftm::AuthMethodNames().size(), 2u);
    EXPECT_EQ(ftm::AuthMethodNames().at(ftm::AUTH_METHOD_TOKEN), "tokenAuth");
    // No authentication is a present entry with the empty text, not a gap.
    ASSERT_EQ(ftm::AuthMethodNames().count(static_cast<ftm::AuthMethodEnum>(1)), 1u);
    EXPECT_EQ(ftm::AuthMethodNames().at(static_cast<ftm::AuthMethodEnum>(1)), "");
    EXPECT_EQ(ftm::AuthMethodNames().count(static_cast<ftm::AuthMethodEnum>(2)), 0u);
}

// A static object of a user reads the tables while its own library loads,
// before main, whatever order the libraries initialise in.
struct ReadsAtLoad {
    std::string appIdHeader = ftm::TransferHeaderConstants().at("X_PN_APPID");
};
ReadsAtLoad readsAtLoad;

TEST(Vocabulary, UsableDuringStaticInitialisation) {
    EXPECT_EQ(readsAtLoad.appIdHeader, "x-pn-appID");
}

}  // namespace
