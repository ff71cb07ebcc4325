// The menu program with its presets folder full: a setting the reader is
// told is taken, the store's file cannot take, and the menu stopped before
// or after room returns. The menu's log must say so, naming the setting, and
// the store must stay whole.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include "ProgramFixture.h"
#include "RootOnly.h"

namespace {

using namespace glyphoratest;

// The presets folder on a small file system of its own, mounted in a mount
// namespace that a process of its own holds: the menu started into that
// namespace finds the folder full on cue, while the rest of the machine
// sees nothing of it. The test reaches the folder through the holder's root.
class PresetsFolderOfItsOwn {
public:
    explicit PresetsFolderOfItsOwn(const std::string& folder)
        : folder_(folder),
          holder_({"/usr/bin/unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                   "mount -t tmpfs -o size=4m,mode=0777 glyphora-presets \"$1\" && echo mounted && exec sleep 3600",
                   "sh", folder},
                  true) {}

    bool mounted() { return holder_.waitForLine("mounted", kStepTime); }

    // A path of the namespace, as the test reaches it.
    std::string inside(const std::string& path) const {
        return "/proc/" + std::to_string(holder_.pid()) + "/root" + path;
    }

    // `argv` run inside the namespace (nsenter enters it and runs the
    // program in its own process).
    std::vector<std::string> enter(const std::vector<std::string>& argv) const {
        std::vector<std::string> entered = {"/usr/bin/nsenter", "-t", std::to_string(holder_.pid()), "-m", "--"};
        entered.insert(entered.end(), argv.begin(), argv.end());
        return entered;
    }

    // Takes every byte left: false, with errno's text, when the file
    // system did not come to refuse a write.
    bool fill(std::string* failure) {
        const int fd = open(inside(folder_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            *failure = std::string("cannot make the filler: ") + strerror(errno);
            return false;
        }
        const std::vector<char> block(64 * 1024, 'x');
        for (;;) {
            const ssize_t wrote = write(fd, block.data(), block.size());
            if (wrote < 0) {
                const int error = errno;
                close(fd);
                *failure = std::string("the filler's write failed with ") + strerror(error);
                return error == ENOSPC;
            }
        }
    }

    // The names in a folder of the namespace, one a line.
    std::string listing(const std::string& path) const {
        std::string names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(inside(path), error)) {
            names += entry.path().filename().string() + "\n";
        }
        return error ? error.message() + "\n" : names;
    }

    bool makeRoom() { return unlink(inside(folder_ + "/filler").c_str()) == 0; }

private:
    std::string folder_;
    corvanetest::Process holder_;
};

// What a presets store file holds of the active preset's font size.
struct StoredSize {
    std::string failure;  // why it could not be read; empty when read
    std::string integrity;
    std::string value;
};

// `path` is read through the holder's root, which SQLite would resolve as a
// link to this namespace's own root: the file (with a journal a failed
// write may have left) is read from a copy, as the next start would find it.
StoredSize storedFontSize(const std::string& inside, const std::string& scratch) {
    StoredSize stored;
    std::error_code error;
    const std::string path = scratch + "/copy.db";
    fs::remove(path + "-journal", error);
    fs::copy_file(inside, path, fs::copy_options::overwrite_existing, error);
    if (error) {
        stored.failure = "cannot copy " + inside + ": " + error.message();
        return stored;
    }
    if (fs::exists(inside + "-journal")) {
        fs::copy_file(inside + "-journal", path + "-journal", fs::copy_options::overwrite_existing, error);
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        stored.failure = "cannot open " + path + ": " + (db != nullptr ? sqlite3_errmsg(db) : "no memory");
        sqlite3_close(db);
        return stored;
    }
    const auto text = [&](const char* sql, std::string* out) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            stored.failure = std::string(sql) + ": " + sqlite3_errmsg(db);
            return;
        }
        const int step = sqlite3_step(statement);
        if (step == SQLITE_ROW) {
            const unsigned char* column = sqlite3_column_text(statement, 0);
            *out = column != nullptr ? reinterpret_cast<const char*>(column) : "";
        } else if (step != SQLITE_DONE) {
            stored.failure = std::string(sql) + ": " + sqlite3_errmsg(db);
        }
        sqlite3_finalize(statement);
    };
    text("PRAGMA integrity_check", &stored.integrity);
    text("SELECT Value FROM PSDKPresets WHERE Key = 'FONT_SIZE' AND ID = "
         "(SELECT Value FROM PSDKPresets WHERE ID = 0 AND Key = 'ACTIVE')",
         &stored.value);
    sqlite3_close(db);
    return stored;
}

// How many lines of `log` hold every one of `parts`.
int linesHolding(const std::string& log, const std::vector<std::string>& parts) {
    std::istringstream lines(log);
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        bool all = true;
        for (const std::string& part : parts) {
            all = all && line.find(part) != std::string::npos;
        }
        count += all ? 1 : 0;
    }
    return count;
}

class FullStorageTest : public ProgramTest {
protected:
    void startMenuInside(const PresetsFolderOfItsOwn& folder) {
        menu_ = std::make_unique<Process>(folder.enter({kProgram, "--home", kHome}), true);
        ASSERT_EQ(startUpLines().size(), 7u) << readFile(log_);
        ASSERT_TRUE(waitForLog("State transition from INIT to IDLE", kStepTime)) << readFile(log_);
    }

    // The reader opens its book and asks for `size`; the menu says it took it.
    void askForFontSize(int size) {
        ASSERT_EQ(ask("GetOpenBookParams", R"({"jsonrpc":"2.0","id":1})").status, 200);
        const Reply reply =
            ask("SetFontSizeId", R"({"jsonrpc":"2.0","id":2,"params":)" + std::to_string(size) + "}");
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_TRUE(JsonContainer::parseJson(reply.body)["result"].getValue<bool>()) << reply.body;
    }

    void stopMenu() {
        const int status = terminateMenu(kStepTime);
        ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "status " << status << "\n" << readFile(log_);
    }
};

// Refused while the folder is full, each size is logged once at once; the
// store tries it again by itself, so that room coming back before the stop
// saves it, and a stop before that loses it with one line of its own, the
// file keeping the earlier size whole. A size set back to the one the file
// holds is not lost.
TEST_F(FullStorageTest, ASizeTheFullFolderRefusesIsLoggedAndSavedOnceRoomReturnsOrLoggedAsLost) {
    const std::string error = "ERROR PagoraSDKWrapper:";
    const std::string setting =
        "Setting FONT_SIZE was not saved to the presets store " + devicepath::path("/var/local/wpp/");
    const std::string kept = ": the change is kept and written once the store takes it";
    const std::string lost = ": the change is lost";
    const struct {
        const char* name;
        std::vector<int> sizesWhileFull;  // each refused, logged as kept
        bool roomBeforeTheStop;
        bool lostAtTheStop;
    } rows[] = {
        {"stopped while the folder is full", {6}, false, true},
        {"room returns before the stop", {6}, true, false},
        {"set back to the saved size while full, then stopped", {6, 3}, false, false},
    };

    PAGORA_SKIP_UNLESS_ROOT("the full folder is a small file system of its own, which only root may mount");
    startFakes();
    writeContext();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PresetsFolderOfItsOwn folder(devicepath::path("/var/local/wpp"));
        ASSERT_TRUE(folder.mounted());
        fs::copy_file(context_, folder.inside(context_), fs::copy_options::overwrite_existing);
        const std::string store = folder.inside(devicepath::path("/var/local/wpp/reader-onepsdk-presets.db"));

        // The earlier size, saved while there is room.
        unlink(log_.c_str());
        ASSERT_NO_FATAL_FAILURE(startMenuInside(folder));
        ASSERT_NO_FATAL_FAILURE(askForFontSize(3));
        ASSERT_NO_FATAL_FAILURE(stopMenu());
        const StoredSize earlier = storedFontSize(store, folder_);
        ASSERT_EQ(earlier.failure, "") << folder.listing(devicepath::path("/var/local/wpp")) << readFile(log_);
        ASSERT_NE(earlier.value, "") << "the first size was not saved";

        unlink(log_.c_str());
        ASSERT_NO_FATAL_FAILURE(startMenuInside(folder));
        std::string failure;
        ASSERT_TRUE(folder.fill(&failure)) << failure;
        int asked = 0;
        for (const int size : row.sizesWhileFull) {
            ASSERT_NO_FATAL_FAILURE(askForFontSize(size));
            ++asked;
            EXPECT_TRUE(waitFor([&] { return linesHolding(readFile(log_), {error, setting, kept}) >= asked; },
                                kStepTime))
                << "no error line for the refused size " << size << "\n"
                << readFile(log_);
        }

        std::string saved = earlier.value;
        if (row.roomBeforeTheStop) {
            ASSERT_TRUE(folder.makeRoom());
            // The store's own retry, with no other change to wake it.
            EXPECT_TRUE(waitFor(
                [&] {
                    saved = storedFontSize(store, folder_).value;
                    return saved != earlier.value && !saved.empty();
                },
                kStepTime))
                << "the size did not reach the file once room returned";
        }
        ASSERT_NO_FATAL_FAILURE(stopMenu());

        // The stop is the marker: the log is whole once the menu has ended.
        const std::string log = readFile(log_);
        EXPECT_EQ(linesHolding(log, {error, setting, kept}), asked) << "not one line per refused size\n" << log;
        EXPECT_EQ(linesHolding(log, {error, setting, lost}), row.lostAtTheStop ? 1 : 0)
            << (row.lostAtTheStop ? "not one line for the size lost at the stop\n" : "a size named lost\n") << log;
        const StoredSize after = storedFontSize(store, folder_);
        EXPECT_EQ(after.failure, "");
        EXPECT_EQ(after.integrity, "ok");
        EXPECT_EQ(after.value, row.roomBeforeTheStop ? saved : earlier.value);
    }
}

}  // namespace
