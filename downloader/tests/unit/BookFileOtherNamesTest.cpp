// The main book file under a new name (its extension changed): which of
// the folder's names are the same book's, and how the earlier ones are
// kept, put back or discarded.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ReplacerFixture.h"
#include "TestSupport.h"
#include "pncdm/ContentReplacer.h"
#include "pncdm/EinkContentReplacerHelper.h"

namespace {

using fetchwelltest::AllLines;
using fetchwelltest::ClientData;
using fetchwelltest::Content;
using fetchwelltest::Exists;
using fetchwelltest::Headers;
using fetchwelltest::MakeDir;
using fetchwelltest::ReplacerFolders;
using fetchwelltest::Request;
using fetchwelltest::Status;

class BookFileOtherNamesTest : public ReplacerFolders {};

// One book's file is known under each name the rule gives it, whatever
// the extension; another key, title or a sample is another book, and a
// folder's, a transfer's or a kept file's name is no book's.
TEST(BookOfFileNameTest, NamesOfOneBookAgreeAndNoOtherNameHasABook) {
    const std::pair<const char*, const char*> cases[] = {
        {"Book_K1.zvx", "Book_K1"},
        {"Book-cdeKey_K1.pdf", "Book_K1"},
        {"Book_K1.ebook", "Book_K1"},
        {"Two_Words_K1.zvx", "Two_Words_K1"},
        {"Two_Words-cdeKey_K1.pdf", "Two_Words_K1"},
        {"Book_K1_sample.zvx", "Book_K1_sample"},
        {"Book-cdeKey_K1_sample.pdf", "Book_K1_sample"},
        {"Book-cdeKey_K2.pdf", "Book_K2"},
        {"Book_K1.pdf", ""},  // the rule names no pdf so
        {"Book-cdeKey_.pdf", ""},
        {"-cdeKey_K1.pdf", ""},
        {"Book_K1.sdr", ""},
        {"Book_K1", ""},
        {"Book_K1.", ""},
        {"notes.txt", ""},
        {"_K1.zvx", ""},
        {"Book_.zvx", ""},
        // A title may begin with a dot; the service's own names are told
        // by their whole form.
        {".Book_K1.zvx", ".Book_K1"},
        {".hack__Legend-cdeKey_K1.pdf", ".hack__Legend_K1"},
        {".Book_K1.zvx.kept-a1B2c3", ""},
        {"..hack__Legend_K1.zvx.kept-a1B2c3", ""},
        {".Book-cdeKey_K1.pdf.new-a1B2c3", ""},
        {".Book_K1.zvx.moving-a1B2c3", ""},
        {".K1.placing-a1B2c3", ""},
        {"K1_main.temp_content", ""},
        {"K1_main.temp_content.partial", ""},
        {".zvx", ""},
    };
    for (const auto& [name, book] : cases) {
        EXPECT_EQ(pncdm::EinkContentReplacerHelper::BookOfFileName(name), book) << name;
    }
}

// A main book file that takes another name (its extension changed)
// replaces the same book's file under its other names, and nothing else:
// another key, another title, the sample, a folder or a link of such a name
// stay. Its new name is recorded before the earlier files leave their
// names, kept; an ERROR puts them back and removes the new name, a success
// discards them, and a cancel undoes it as an ERROR does; each ending
// removes the record. An image is never the book file under another name;
// another asset that takes a name of that form (an image) replaces nothing
// else, nor does the main book where the replacer is not told to.
TEST_F(BookFileOtherNamesTest, AMainBookFileUnderANewNameReplacesTheSameBooksOtherNamesOnly) {
    enum class End { Error, Success, Cancel, NotTold, Image };
    const std::pair<End, const char*> ends[] = {{End::Error, "error"},
                                                {End::Success, "success"},
                                                {End::Cancel, "cancel"},
                                                {End::NotTold, "not told"},
                                                {End::Image, "an image"}};
    std::map<std::string, std::string> others = {
        {"Book_K2.zvx", "another key"},
        {"Other Book_K1.zvx", "another title"},
        {"Book_K1_sample.zvx", "the sample"},
        {"Book_K1.txt.kept-a1B2c3", "not hidden"},
    };
    // An earlier image of each type a book holds, named as the registry
    // names it.
    for (const char* mediaType :
         {"image/jpeg", "image/png", "image/gif", "image/bmp", "image/webp", "image/tiff", "image/svg+xml"}) {
        std::string extension;
        ASSERT_NO_THROW(pncdm::EinkContentReplacerHelper(nullptr).LookupExtension(mediaType, extension)) << mediaType;
        others["Book_K1." + extension] = std::string("an earlier ") + mediaType;
    }
    // Regular files directly in the base folder.
    const auto files = [&] {
        std::map<std::string, std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(base)) {
            if (!entry.is_symlink() && entry.is_regular_file()) {
                found[entry.path().filename().string()] = Content(entry.path().string());
            }
        }
        return found;
    };
    for (const auto& [end, name] : ends) {
        SCOPED_TRACE(name);
        EmptyBase();
        MakeDir(base + "/Book_K1.epub");  // a folder of a book file's name
        ASSERT_EQ(symlink("Book_K2.zvx", (base + "/Book_K1.ebook").c_str()), 0);
        std::map<std::string, std::string> earlier = others;
        earlier["Book_K1.zvx"] = "earlier zvx";
        earlier["Book_K1.bin"] = "earlier bin";
        for (const auto& [file, content] : earlier) {
            dir.write("books/" + file, content);
        }

        fetchwelltest::LogCapture log;
        pncdm::ContentReplacer replacer("K1", "EBOK", base);
        replacer.ReplaceOtherNamesOfTheBook(end != End::NotTold);
        const ClientData data = {{"title", "Book"},
                                 {"assetid", "A1"},
                                 {"assettype", end == End::Image ? "PAGORA_MAIN_IMG" : "PAGORA_MAIN_BASE"}};
        ASSERT_TRUE(replacer.ReplaceAsset(Status({{"Content-Type", "application/pdf"}}),
                                          Request(dir.write("dl/book.part", "new pdf"), data)))
            << AllLines(log);
        if (end == End::NotTold || end == End::Image) {
            std::map<std::string, std::string> expected = earlier;
            expected["Book-cdeKey_K1.pdf"] = "new pdf";
            EXPECT_EQ(files(), expected);
            EXPECT_TRUE(replacer.KeptCopies().empty());
            continue;
        }
        const std::vector<pncdm::KeptCopy> kept = replacer.KeptCopies();
        ASSERT_EQ(kept.size(), 2u);
        std::map<std::string, std::string> keptContent;
        for (const pncdm::KeptCopy& copy : kept) {
            EXPECT_FALSE(Exists(copy.path)) << copy.path;
            EXPECT_EQ(copy.replacedBy, base + "/Book-cdeKey_K1.pdf");
            EXPECT_EQ(copy.kept.find(base + "/." + copy.path.substr(base.size() + 1) + ".kept-"), 0u) << copy.kept;
            keptContent[copy.path.substr(base.size() + 1)] = Content(copy.kept);
            EXPECT_TRUE(Exists(pncdm::KeptCopy::NewNameRecord(copy.replacedBy,
                                                              copy.kept.substr(copy.kept.size() - 6))));
        }
        EXPECT_EQ(keptContent, (std::map<std::string, std::string>{{"Book_K1.zvx", "earlier zvx"},
                                                                     {"Book_K1.bin", "earlier bin"}}));
        // It replaced files: no file of its own for a cancel to remove.
        EXPECT_TRUE(replacer.CreatedPaths().empty());

        pncdm::ContentReplacer ending("K1", "EBOK", base);
        std::map<std::string, std::string> expected = others;
        if (end == End::Error) {
            EXPECT_TRUE(ending.PutBackKept(kept));
            expected = earlier;
        } else if (end == End::Success) {
            ending.DiscardKept(kept);
            expected["Book-cdeKey_K1.pdf"] = "new pdf";
        } else {
            EXPECT_TRUE(ending.UndoDownload({}, replacer.CreatedPaths(), kept));
            expected = earlier;
        }
        EXPECT_EQ(files(), expected);
        EXPECT_TRUE(std::filesystem::is_directory(base + "/Book_K1.epub"));
        EXPECT_TRUE(std::filesystem::is_symlink(base + "/Book_K1.ebook"));
    }
}

// An update that changes the book's format and brings an image, and an
// asset of another kind that takes a name of the book file's form, in
// either order around the book file: the earlier book file is replaced, the
// images (this revision's and an earlier one's it does not bring) and the
// other asset's file are not taken for it, and each ending leaves one
// revision: the new one after a success, the earlier one, whole, after an
// undo.
TEST_F(BookFileOtherNamesTest, TheOutcomeDoesNotDependOnWhetherTheBookFileComesBeforeTheImage) {
    const std::map<std::string, std::string> earlier = {
        {"Book_K1.zvx", "earlier book"},
        {"Book_K1.png", "earlier image"},
        {"Book_K1.jpg", "an image this revision does not bring"},
    };
    // Every file directly in the base folder, hidden ones included.
    const auto files = [&] {
        std::map<std::string, std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(base)) {
            if (entry.is_regular_file()) {
                found[entry.path().filename().string()] = Content(entry.path().string());
            }
        }
        return found;
    };
    const ClientData book = {{"title", "Book"}, {"assetid", "B1"}, {"assettype", "PAGORA_MAIN_BASE"}};
    const ClientData image = {{"title", "Book"}, {"assetid", "I1"}, {"assettype", "PAGORA_MAIN_IMG"}};
    const ClientData other = {{"title", "Book"}, {"assetid", "U1"}, {"assettype", "UNKNOWN_ASSET"}};
    for (const bool bookFirst : {true, false}) {
        for (const bool success : {true, false}) {
            SCOPED_TRACE(std::string(bookFirst ? "book file first" : "book file last") +
                         (success ? ", success" : ", undone"));
            EmptyBase();
            for (const auto& [file, content] : earlier) {
                dir.write("books/" + file, content);
            }
            const auto mark = std::make_shared<pncdm::PlacementMark>("K1");
            std::vector<std::string> created;
            std::vector<pncdm::KeptCopy> kept;
            // One replacer per asset, as each run makes its own.
            const auto place = [&](const ClientData& data, const char* mediaType, const std::string& content) {
                pncdm::ContentReplacer replacer("K1", "EBOK", base);
                replacer.SetPlacementMark(mark);
                replacer.ReplaceOtherNamesOfTheBook(true);
                EXPECT_TRUE(replacer.ReplaceAsset(Status({{"Content-Type", mediaType}}),
                                                  Request(dir.write("dl/asset.part", content), data)));
                created.insert(created.end(), replacer.CreatedPaths().begin(), replacer.CreatedPaths().end());
                kept.insert(kept.end(), replacer.KeptCopies().begin(), replacer.KeptCopies().end());
            };
            if (bookFirst) {
                place(book, "application/pdf", "new pdf");
            }
            place(image, "image/png", "new image");
            place(other, "application/json", "new other");
            if (!bookFirst) {
                place(book, "application/pdf", "new pdf");
            }
            fetchwelltest::LogCapture log;
            pncdm::ContentReplacer ending("K1", "EBOK", base);
            ending.SetPlacementMark(mark);
            std::map<std::string, std::string> expected = earlier;
            if (success) {
                EXPECT_TRUE(mark->Clear());
                ending.DiscardKept(kept);
                ending.DiscardNewFileRecords(created);
                expected = {{"Book-cdeKey_K1.pdf", "new pdf"},
                            {"Book_K1.png", "new image"},
                            {"Book_K1.json", "new other"},
                            {"Book_K1.jpg", "an image this revision does not bring"}};
            } else {
                EXPECT_TRUE(ending.UndoDownload({}, created, kept));
            }
            EXPECT_EQ(files(), expected);
            EXPECT_TRUE(log.lines().empty()) << AllLines(log);
        }
    }
}

// A book file whose extension changes, whatever its title holds where the
// name's separators go: the earlier name is the same book's and goes, while
// the same title under another key stays.
struct Title {
    const char* name;
    const char* title;
};

void PrintTo(const Title& title, std::ostream* out) { *out << title.title; }

class BookTitleFormatChangeTest : public ReplacerFolders, public ::testing::WithParamInterface<Title> {};

TEST_P(BookTitleFormatChangeTest, TheEarlierNameGoesAndNothingElse) {
    const std::string title = GetParam().title;
    const std::pair<const char*, const char*> changes[] = {{"zvx", "pdf"}, {"pdf", "zvx"}};
    const std::map<std::string, std::string> mediaTypes = {{"zvx", "application/x-zvx"},
                                                           {"pdf", "application/pdf"}};
    const auto name = [&](const std::string& key, const std::string& extension) {
        return title + (extension == "pdf" ? "-cdeKey_" : "_") + key + "." + extension;
    };
    for (const auto& [from, to] : changes) {
        SCOPED_TRACE(std::string(from) + " to " + to);
        EmptyBase(title);
        const std::string earlier = name("K1", from);
        EXPECT_EQ(pncdm::EinkContentReplacerHelper::BookOfFileName(earlier), title + "_K1");
        EXPECT_EQ(pncdm::EinkContentReplacerHelper::BookOfFileName(name("K1", to)), title + "_K1");
        dir.write("books/" + earlier, "earlier");
        dir.write("books/" + name("K2", from), "another key");

        fetchwelltest::LogCapture log;
        pncdm::ContentReplacer replacer("K1", "EBOK", base);
        replacer.ReplaceOtherNamesOfTheBook(true);
        const ClientData data = {{"title", title}, {"assetid", "A1"}, {"assettype", "PAGORA_MAIN_BASE"}};
        ASSERT_TRUE(replacer.ReplaceAsset(Status({{"Content-Type", mediaTypes.at(to)}}),
                                          Request(dir.write("dl/book.part", "new"), data)))
            << AllLines(log);
        EXPECT_EQ(replacer.KeptCopies().size(), 1u);
        pncdm::ContentReplacer("K1", "EBOK", base).DiscardKept(replacer.KeptCopies());

        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(base)) {
            if (entry.is_regular_file()) {
                files[entry.path().filename().string()] = Content(entry.path().string());
            }
        }
        EXPECT_EQ(files, (std::map<std::string, std::string>{{name("K1", to), "new"},
                                                              {name("K2", from), "another key"}}));
    }
}

INSTANTIATE_TEST_SUITE_P(Titles, BookTitleFormatChangeTest,
                         ::testing::Values(Title{"LeadingDot", ".hack__Legend"}, Title{"TwoLeadingDots", "..Two Dots"},
                                           Title{"LikeAKeptName", ".x.kept-a1B2c3"}, Title{"Dots", "A.B.C"},
                                           Title{"Dash", "Up-Down"}, Title{"DashesAtTheEnds", "-Dash-"},
                                           Title{"Underscores", "_Under_Score_"},
                                           Title{"EndsWithThePdfMarker", "Book-cdeKey_"}, Title{"Plain", "Plain"}),
                         [](const ::testing::TestParamInfo<Title>& info) { return std::string(info.param.name); });

}  // namespace
