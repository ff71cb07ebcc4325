// Todo items for a book that is already downloading: fetchwell as the device
// starts it, against the fixture books.
#include "FetchwellDownloadFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fetchwelltest::Content;
using fetchwelltest::StatusEvent;
using fetchwelltest::Write;

class FetchwellTodoItemsTest : public fetchwelltest::FetchwellDownloadTest {
protected:
    // How many requests the service has logged as duplicates so far.
    std::size_t Duplicates() {
        const std::string log = Content(dir_.file("fetchwell.log"));
        const std::string line = "Unable to enqueue download considering duplicate, returning true.";
        std::size_t count = 0;
        for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
            ++count;
        }
        return count;
    }
};

// Further todo items for book A while it downloads (held in its book file):
// the one download goes on, each request still gets the "duplicate" line,
// every item hears the book's one outcome in the order the items came, and
// the manifest each later request handed over is removed at once.
TEST_F(FetchwellTodoItemsTest, EachTodoItemForARunningBookHearsItsOutcomeInTurn) {
    struct Case {
        int items;
        bool cancelled;
    };
    const Case cases[] = {{2, false}, {4, false}, {3, true}};
    int round = 0;
    std::size_t duplicatesBefore = Duplicates();
    for (const Case& c : cases) {
        ++round;
        SCOPED_TRACE(std::to_string(c.items) + " items" + (c.cancelled ? ", cancelled" : ""));
        fs::remove_all(books_);
        fs::create_directories(books_);
        // A server of its own per round: a held answer is held until its
        // server is told to let go.
        tmd::testing::TestHttpServer::Options served;
        served.root = content_;
        served.recordFile = dir_.file("served-" + std::to_string(round) + ".jsonl");
        server_ = std::make_unique<tmd::testing::TestHttpServer>(served);
        const std::string held = Manifest("A");
        Write(held, std::regex_replace(Content(held), std::regex("/A/book\\.zvx"), "/hold/A/book.zvx"));
        const std::string first = "todo-" + std::to_string(round) + "-1";
        ASSERT_EQ(RequestA(books_, first, held), "status 0");
        ASSERT_TRUE(WaitUntilAsked("/hold/A/book.zvx")) << "the book file was not asked for";
        std::vector<std::string> ids = {first};
        for (int i = 2; i <= c.items; ++i) {
            ids.push_back("todo-" + std::to_string(round) + "-" + std::to_string(i));
            const std::string manifest = Manifest("A");
            ASSERT_EQ(RequestA(books_, ids.back(), manifest), "status 0");
            // Answered once the request has been handled.
            EXPECT_FALSE(fs::exists(manifest)) << "a manifest it never reads stays in " << manifest;
        }
        EXPECT_TRUE(fs::exists(held)) << "the running download's own manifest went";
        if (c.cancelled) {
            EXPECT_EQ(Request({"cancel", "cdekey=FWBOOKA01", "cdetype=EBOK"}), "status 0");
        }
        server_->releaseHeld();
        const std::vector<StatusEvent> events = EventsUntil("FWBOOKA01", Finished);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().status, c.cancelled ? "contentStatus:9" : "contentStatus:8");
        for (const std::string& id : ids) {
            ExpectTodoReport(id, c.cancelled ? "ContentDownloadCancelled" : "success", c.cancelled ? 3 : 1);
        }
        WaitUntilInactive("FWBOOKA01");
        const std::size_t duplicates = Duplicates();
        EXPECT_EQ(duplicates - duplicatesBefore, static_cast<std::size_t>(c.items - 1));
        duplicatesBefore = duplicates;
    }
    if (HasFailure()) {
        std::cerr << "the end of fetchwell's log:\n" << LogEnd();
    }
}

}  // namespace
