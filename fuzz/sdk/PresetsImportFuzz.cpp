// The presets JSON the settings menu hands over, from fuzzed text: the input
// goes to MigratePresets of a presets manager over a store in a device root
// of the target's own. Whatever the text, the import never crashes, the
// built-in presets stay in the store and the open book is the reader's own
// again afterwards.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "FuzzCheck.h"
#include "FuzzFolder.h"
#include "PresetRecords.h"
#include "ReadingPresetsManagerImpl.h"
#include "testing/Seams.h"

#include "pndk/core/Logger.h"
#include "psdk/presets/ContextManager.h"

namespace {

using namespace psdk::presets;

// Beyond this many records the store is emptied before the next input, so
// that inputs keeping the store ("preserve_database") cannot grow it
// without end over a long run.
constexpr std::size_t kMostRecords = 256;
// Inputs between two drains of the stores' queued writes.
constexpr int kInputsPerOpen = 256;

std::string& Root()
{
    static std::string root;
    return root;
}

std::shared_ptr<ContextManager>& Contexts()
{
    static std::shared_ptr<ContextManager> contexts;
    return contexts;
}

std::shared_ptr<ReadingPresetsManagerImpl>& Manager()
{
    static std::shared_ptr<ReadingPresetsManagerImpl> manager;
    return manager;
}

void Open()
{
    Contexts() = ContextManager::CreateInstanceWithUserContext(DeviceContext{3, 300, 1.0f}, UserContext{"", 3},
                                                               BookContext{1, 11, "en", 0x18},
                                                               ViewContext{1264, 1680, 1});
    Contexts()->SetPresetThemesEnabled(true);
    Manager() = std::dynamic_pointer_cast<ReadingPresetsManagerImpl>(ReadingPresetsManager::CreateInstance(Contexts()));
    FUZZ_CHECK(Manager() != nullptr, "the library's own manager");
}

// Letting the stores go waits for their write-behind workers: done now and
// then, so that the queued writes (and the memory they hold) stay bounded.
void Close()
{
    Manager().reset();
    ReadingPresetsManager::DeleteInstance();
    Contexts().reset();
    ContextManager::DeleteInstance();
}

void TearDown()
{
    Close();
    std::error_code ignored;
    std::filesystem::remove_all(Root(), ignored);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // No metric records leave the process.
    setenv("PSDK_UNIT_TEST", "1", 1);
    pndk::core::Logger::SetLogLevel(-1);
    // In memory where the machine offers it (unless TMPDIR says where): every
    // store write is synced.
    Root() = MakeFuzzFolder("pagora-fuzz-presets", std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
    std::filesystem::create_directories(Root() + "/var/local");
    psdk::testing::SetDeviceRoot(Root());
    psdk::testing::SetLegacyPrefsFolder(Root() + "/no-legacy-prefs/");
    Open();
    std::atexit(TearDown);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int inputs = 0;
    if (++inputs % kInputsPerOpen == 0) {
        Close();
        Open();
    }
    ReadingPresetsManagerImpl& manager = *Manager();
    const auto store = manager.StoreInUse();
    if (store->Ids().size() > kMostRecords) {
        store->DeleteAllRecords();
        manager.ClearPresetInfoCache();
        manager.EnsureBuiltInPresets();
    }
    const BookContext before = Contexts()->BookContext();

    const std::string text(reinterpret_cast<const char*>(data), size);
    ReadingPresetsManager& asMenu = manager;
    asMenu.MigratePresets(text);

    for (const int id : {kStandardPresetId, kCompactPresetId, kLargePresetId, kLowVisionPresetId}) {
        FUZZ_CHECK(store->HasId(id), "every built-in record stays");
    }
    const BookContext after = Contexts()->BookContext();
    FUZZ_CHECK(after.book_format_type == before.book_format_type && after.book_language == before.book_language,
               "the open book is the reader's own again");
    int custom = kNoPresetId;
    store->GetValue(kManagerRecordId, kCustomKey, &custom);
    FUZZ_CHECK(custom == kNoPresetId || store->HasId(custom), "record 0 names an existing custom record or none");
    manager.PresetInfoList();
    return 0;
}
