// A book asked for under a second content type while its first download
// runs: fetchwell as the device starts it, against the fixture books.
#include "FetchwellDownloadFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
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

// The first revision of book A's manifest and its book file's size, and
// what a second revision may change them to.
const char* const kRevision1 = "\"revision\": \"1\"";
const char* const kRevision2 = "\"revision\": \"2\"";
const char* const kSize = "\"size\": 48000";
const char* const kLargerSize = "\"size\": 51200";
// An Optional asset's type and requirement, and others it may be given.
const char* const kNotesType = "\"type\": \"PAGORA_USER_ANOT\"";
const char* const kImageType = "\"type\": \"PAGORA_MAIN_IMG\"";
const char* const kOptional = "\"requirement\": \"Optional\"";
const char* const kDeferred = "\"requirement\": \"Deferred\"";

// The manifest `text` with its assets listed last first.
std::string AssetsReversed(const std::string& text) {
    std::unique_ptr<cJSON, void (*)(cJSON*)> json(cJSON_Parse(text.c_str()), cJSON_Delete);
    cJSON* resources = cJSON_GetObjectItemCaseSensitive(json.get(), "resources");
    EXPECT_GT(cJSON_GetArraySize(resources), 1) << text;
    cJSON* reversed = cJSON_CreateArray();
    while (cJSON_GetArraySize(resources) > 0) {
        cJSON_AddItemToArray(reversed, cJSON_DetachItemFromArray(resources, cJSON_GetArraySize(resources) - 1));
    }
    cJSON_ReplaceItemInObjectCaseSensitive(json.get(), "resources", reversed);
    char* printed = cJSON_Print(json.get());
    const std::string result = printed;
    cJSON_free(printed);
    return result;
}

// What the second request asks for.
enum class Second {
    OtherType,          // a todo download as PDOC
    OtherTypeOnDemand,  // an on-demand asset as PDOC
    NewerRevision,      // a todo download as EBOK whose assets differ
    NewerRevisionOnly,  // a todo download as EBOK of another revision, sizes alike
    OtherSizesOnly,     // a todo download as EBOK of the same revision, sizes changed
    SameRevision,       // a todo download as EBOK of the same assets
    OtherAssetType,     // a todo download as EBOK of the same revision, an asset's type changed
    OtherRequirement,   // a todo download as EBOK of the same revision, an asset's requirement changed
    OtherOrder,         // a todo download as EBOK of the same assets, listed in another order
    CutShort,           // a todo download as EBOK whose manifest is cut short
};

// Where the first download stands when the second request comes: the
// asset the server holds half sent, and the file of the book's download
// that is then on disk, with the size it has.
struct Moment {
    const char* name;
    const char* held;      // the asset's path on the server, held half sent
    const char* onDisk;    // below the base folder
    bool whole;            // the file on disk is the whole book file, not the half
    Second second;
};

void PrintTo(const Moment& moment, std::ostream* out) { *out << moment.name; }

class FetchwellSecondTypeTest : public fetchwelltest::FetchwellDownloadTest,
                                public ::testing::WithParamInterface<Moment> {
protected:
    // A todo download of book A as `type`, its manifest's `held` asset held
    // half sent when not empty, with the `changes` (text, replacement) made
    // to it, then `edit`; "status 0".
    std::string RequestAAs(const std::string& type, const std::string& todoId, const std::string& held,
                           const std::vector<std::pair<const char*, const char*>>& changes = {},
                           const std::function<std::string(const std::string&)>& edit = nullptr) {
        const std::string manifest = Manifest("A");
        if (!changes.empty()) {
            std::string text = Content(manifest);
            for (const auto& change : changes) {
                const std::size_t at = text.find(change.first);
                EXPECT_NE(at, std::string::npos) << change.first << " is not in " << manifest;
                if (at != std::string::npos) {
                    text.replace(at, std::strlen(change.first), change.second);
                }
            }
            Write(manifest, text);
        }
        if (!held.empty()) {
            std::string text = Content(manifest);
            const std::size_t at = text.find(held);
            EXPECT_NE(at, std::string::npos) << held << " is not in " << manifest;
            Write(manifest, at == std::string::npos ? text : text.replace(at, held.size(), "/hold" + held));
        }
        if (edit) {
            Write(manifest, edit(Content(manifest)));
        }
        manifests_[todoId] = manifest;
        manifestTexts_[todoId] = Content(manifest);
        return Request({"tododownload", "cdekey=FWBOOKA01", "cdetype=" + type, "basepath=" + books_, "topic=library",
                        "id=" + todoId, "hash=h-1", "localdedupkey=dedup-1", "schedulereason=run",
                        "customerid=customer-1", "title=Harbour Lights", "manifestpath=" + manifest});
    }

    // The manifest each todo item's request handed over, and its text.
    std::map<std::string, std::string> manifests_;
    std::map<std::string, std::string> manifestTexts_;
};

// Book A as EBOK, and as PDOC while the first download runs: its book file
// half in, or whole and waiting for the held voucher to be placed beside
// it. A book's types share their download and book files, so the second is
// refused before it touches anything (answered 12, its todo item told
// "ContentDownloadFailed" with 3, its manifest removed), whether asked for
// whole or for one asset on demand: the first's file and manifest stay as
// they were, and once the server lets go the first ends 8 with the book
// whole. So is a newer revision as EBOK, whose todo item would otherwise
// hear the first's success for assets that never came, an asset of another
// type or requirement, and a manifest that cannot be read; the same assets
// asked again, in any order, join the first and hear its outcome.
TEST_P(FetchwellSecondTypeTest, ASecondTypeOfARunningBookIsRefusedAndTheFirstEndsWhole) {
    const Moment& moment = GetParam();
    ASSERT_EQ(RequestAAs("EBOK", "todo-1", moment.held), "status 0");
    const std::string onDisk = books_ + "/" + moment.onDisk;
    const std::uintmax_t whole = fs::file_size(kFixtures + "/content/A/book.zvx");
    const std::uintmax_t expected = moment.whole ? whole : whole / 2;
    const auto size = [&] {
        std::error_code error;
        const std::uintmax_t bytes = fs::file_size(onDisk, error);
        return error ? 0 : bytes;
    };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (size() < expected) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << expected << " bytes did not arrive in " << onDisk;
        std::this_thread::sleep_for(20ms);
    }
    const std::string before = Md5(Content(onDisk));

    std::string refusal = "Unable to enqueue download of FWBOOKA01 as PDOC: it is being downloaded as EBOK";
    switch (moment.second) {
        case Second::OtherType:
            EXPECT_EQ(RequestAAs("PDOC", "todo-2", ""), "status 12");
            ExpectTodoReport("todo-2", "ContentDownloadFailed", 3);
            break;
        case Second::OtherTypeOnDemand:
            EXPECT_EQ(Request({"ondemand", "cdekey=FWBOOKA01", "cdetype=PDOC", "assetid=FWBOOKA01-map",
                               "bookpath=" + books_ + "/Harbour Lights_FWBOOKA01.sdr"}),
                      "status 12");
            break;
        case Second::NewerRevision:
        case Second::NewerRevisionOnly:
        case Second::OtherSizesOnly: {
            std::vector<std::pair<const char*, const char*>> changes;
            if (moment.second != Second::OtherSizesOnly) {
                changes.emplace_back(kRevision1, kRevision2);
            }
            if (moment.second != Second::NewerRevisionOnly) {
                changes.emplace_back(kSize, kLargerSize);
            }
            EXPECT_EQ(RequestAAs("EBOK", "todo-2", "", changes), "status 12");
            ExpectTodoReport("todo-2", "ContentDownloadFailed", 3);
            refusal = "Unable to enqueue download of FWBOOKA01 as EBOK: its download of other assets";
            break;
        }
        case Second::OtherAssetType:
        case Second::OtherRequirement:
        case Second::CutShort: {
            std::vector<std::pair<const char*, const char*>> changes;
            if (moment.second == Second::OtherAssetType) {
                changes.emplace_back(kNotesType, kImageType);
            } else if (moment.second == Second::OtherRequirement) {
                changes.emplace_back(kOptional, kDeferred);
            }
            std::function<std::string(const std::string&)> cut;
            if (moment.second == Second::CutShort) {
                cut = [](const std::string& text) { return text.substr(0, text.size() / 2); };
            }
            EXPECT_EQ(RequestAAs("EBOK", "todo-2", "", changes, cut), "status 12");
            ExpectTodoReport("todo-2", "ContentDownloadFailed", 3);
            refusal = "Unable to enqueue download of FWBOOKA01 as EBOK: its download of other assets";
            break;
        }
        case Second::SameRevision:
        case Second::OtherOrder:
            EXPECT_EQ(RequestAAs("EBOK", "todo-2", "", {},
                                 moment.second == Second::OtherOrder ? AssetsReversed : nullptr),
                      "status 0");
            refusal.clear();
            break;
    }
    if (!refusal.empty()) {
        EXPECT_NE(LogEnd().find(refusal), std::string::npos) << LogEnd();
    }
    EXPECT_EQ(Md5(Content(onDisk)), before) << "the running download's " << onDisk << " was touched";
    EXPECT_TRUE(fs::exists(manifests_["todo-1"])) << "the running download's manifest went";
    if (manifests_.count("todo-2") != 0) {
        EXPECT_FALSE(fs::exists(manifests_["todo-2"])) << "the second request's manifest stays in /tmp";
    }

    server_->releaseHeld();
    const std::vector<StatusEvent> events = EventsUntil("FWBOOKA01", Finished, "EBOK");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().status, "contentStatus:8");
    ExpectTodoReport("todo-1", "success", 1);
    if (moment.second == Second::SameRevision || moment.second == Second::OtherOrder) {
        ExpectTodoReport("todo-2", "success", 1);
    }
    WaitUntilInactive("FWBOOKA01");
    std::map<std::string, std::string> placed = Files(books_);
    std::map<std::string, std::string> wanted = BookAPlaced();
    wanted["Harbour Lights_FWBOOKA01.sdr/FWBOOKA01.mf"] = Md5(manifestTexts_["todo-1"]);
    placed.erase("Harbour Lights_FWBOOKA01.sdr/AssetDownloadMetadata.meta");
    EXPECT_EQ(placed, wanted);

    if (HasFailure()) {
        std::cerr << "the end of fetchwell's log:\n" << LogEnd();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, FetchwellSecondTypeTest,
    ::testing::Values(Moment{"BookFileHalfIn", "/A/book.zvx", "FWBOOKA01-main.temp_content.partial", false,
                             Second::OtherType},
                      Moment{"BookFileWholeAwaitingPlacement", "/A/voucher.bin", "FWBOOKA01-main.temp_content",
                             true, Second::OtherType},
                      Moment{"OnDemandWhileBookFileHalfIn", "/A/book.zvx", "FWBOOKA01-main.temp_content.partial",
                             false, Second::OtherTypeOnDemand},
                      Moment{"NewerRevisionWhileBookFileHalfIn", "/A/book.zvx",
                             "FWBOOKA01-main.temp_content.partial", false, Second::NewerRevision},
                      Moment{"NewerRevisionOfTheSameSizesWhileBookFileHalfIn", "/A/book.zvx",
                             "FWBOOKA01-main.temp_content.partial", false, Second::NewerRevisionOnly},
                      Moment{"OtherSizesOfTheSameRevisionWhileBookFileHalfIn", "/A/book.zvx",
                             "FWBOOKA01-main.temp_content.partial", false, Second::OtherSizesOnly},
                      Moment{"SameRevisionWhileBookFileHalfIn", "/A/book.zvx",
                             "FWBOOKA01-main.temp_content.partial", false, Second::SameRevision},
                      Moment{"AnAssetOfAnotherTypeWhileBookFileHalfIn", "/A/book.zvx",
                             "FWBOOKA01-main.temp_content.partial", false, Second::OtherAssetType},
                      Moment{"AnAssetOfAnotherRequirementWhileBookFileHalfIn", "/A/book.zvx",
                             "FWBOOKA01-main.temp_content.partial", false, Second::OtherRequirement},
                      Moment{"TheSameAssetsInAnotherOrderWhileBookFileHalfIn", "/A/book.zvx",
                             "FWBOOKA01-main.temp_content.partial", false, Second::OtherOrder},
                      Moment{"AManifestCutShortWhileBookFileHalfIn", "/A/book.zvx",
                             "FWBOOKA01-main.temp_content.partial", false, Second::CutShort}),
    [](const ::testing::TestParamInfo<Moment>& info) { return std::string(info.param.name); });

}  // namespace
