// A book asked for under a second content type while its first download
// runs: fetchwell as the device starts it, against the fixture books.
#include "FetchwellDownloadFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fetchwelltest::Content;
using fetchwelltest::Files;
using fetchwelltest::Md5;
using fetchwelltest::StatusEvent;
using fetchwelltest::Write;
using fetchwelltest::kFixtures;
using namespace std::chrono_literals;

class FetchwellSecondTypeTest : public fetchwelltest::FetchwellDownloadTest {
protected:
    // A todo download of book A as `type`, its manifest's book file held
    // half sent when `held`; "status 0".
    std::string RequestAAs(const std::string& type, const std::string& todoId, bool held) {
        const std::string manifest = Manifest("A");
        if (held) {
            Write(manifest, std::regex_replace(Content(manifest), std::regex("/A/book\\.zvx"), "/hold/A/book.zvx"));
        }
        manifests_[type] = manifest;
        manifestTexts_[type] = Content(manifest);
        return Request({"tododownload", "cdekey=FWBOOKA01", "cdetype=" + type, "basepath=" + books_, "topic=library",
                        "id=" + todoId, "hash=h-1", "localdedupkey=dedup-1", "schedulereason=run",
                        "customerid=customer-1", "title=Harbour Lights", "manifestpath=" + manifest});
    }

    // The manifest each type's request handed over, and its text.
    std::map<std::string, std::string> manifests_;
    std::map<std::string, std::string> manifestTexts_;
};

// Book A as EBOK, and as PDOC while half its book file is in and the server
// holds the rest. The second type's book file cannot be requested, since a
// transfer to that file runs; that download is cancelled, as any whose
// Required asset cannot be requested (9, its todo item told
// "ContentDownloadCancelled" with 3), and touches nothing of the first: the
// half-received book file and the first's manifest stay, and once the server
// lets go the first ends 8 with the book whole.
TEST_F(FetchwellSecondTypeTest, ASecondTypeOfARunningBookIsCancelledAndTheFirstEndsWhole) {
    ASSERT_EQ(RequestAAs("EBOK", "todo-1", true), "status 0");
    const std::string partial = books_ + "/FWBOOKA01-main.temp_content.partial";
    const std::uintmax_t half = fs::file_size(kFixtures + "/content/A/book.zvx") / 2;
    const auto arrived = [&] {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(partial, error);
        return error ? 0 : size;
    };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (arrived() < half) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "half the book file did not arrive in " << partial;
        std::this_thread::sleep_for(20ms);
    }
    const std::uintmax_t received = arrived();

    ASSERT_EQ(RequestAAs("PDOC", "todo-2", false), "status 0");
    std::vector<StatusEvent> events = EventsUntil("FWBOOKA01", Finished, "PDOC");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().status, "contentStatus:9");
    ExpectTodoReport("todo-2", "ContentDownloadCancelled", 3);
    fetchwelltest::WaitUntilInactive("FWBOOKA01", 20s, "PDOC");
    EXPECT_EQ(arrived(), received) << "the running download's book file was touched";
    EXPECT_TRUE(fs::exists(manifests_["EBOK"])) << "the running download's manifest went";

    server_->releaseHeld();
    events = EventsUntil("FWBOOKA01", Finished, "EBOK");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().status, "contentStatus:8");
    ExpectTodoReport("todo-1", "success", 1);
    WaitUntilInactive("FWBOOKA01");
    std::map<std::string, std::string> placed = Files(books_);
    std::map<std::string, std::string> expected = BookAPlaced();
    expected["Harbour Lights_FWBOOKA01.sdr/FWBOOKA01.mf"] = Md5(manifestTexts_["EBOK"]);
    placed.erase("Harbour Lights_FWBOOKA01.sdr/AssetDownloadMetadata.meta");
    EXPECT_EQ(placed, expected);
    if (HasFailure()) {
        std::cerr << "the end of fetchwell's log:\n" << LogEnd();
    }
}

}  // namespace
