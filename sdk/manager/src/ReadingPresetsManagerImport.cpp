// Presets that reach the store from the earlier reading application: the
// JSON the settings menu hands over, and the legacy files read once at the
// first start, for every user of the device.

#include "ReadingPresetsManagerImpl.h"

#include "AaSettingsConfigurationImpl.h"
#include "FontLanguages.h"
#include "PresetRecords.h"
#include "ReadingPresetImpl.h"
#include "ReadingPresetMetricsPublisher.h"
#include "StoreTransaction.h"
#include "fonts/FontManagerImpl.h"
#include "migration/ConfigDataReader.h"
#include "migration/MigrationData.h"

#include "pndk/core/Logger.h"
#include "pndk/format/JsonArray.h"
#include "pndk/format/JsonObject.h"
#include "pndk/format/JsonValue.h"

#include <climits>
#include <cstddef>
#include <exception>
#include <optional>
#include <utility>

namespace psdk {
namespace presets {
namespace {

using pndk::core::Logger;
using pndk::format::JsonArray;
using pndk::format::JsonObject;
using pndk::format::JsonValue;

const char kTag[] = "ReadingPresetsManagerImpl";
const char kMigrateTag[] = "ReadingPresetsManagerImpl::MigratePresets";
const char kInvalidJson[] = "Migration failed as the json was invalid!";
constexpr int kPdfBookFormat = 6;

// Sets the context manager's book context to a PDF book for its lifetime
// and puts the reader's own back on every way out: the rule book answers
// the PDF ramps meanwhile, and the open book must not stay a PDF one.
class PdfBookScope {
public:
    explicit PdfBookScope(std::shared_ptr<ContextManager> contexts)
        : contexts_(std::move(contexts)), saved_(contexts_->BookContext())
    {
        BookContext pdf = saved_;
        pdf.book_format_type = kPdfBookFormat;
        try {
            contexts_->SetBookContext(pdf);
        } catch (...) {
            // The context is stored before its observers hear of it: an
            // observer that throws has left it changed.
            Restore();
            throw;
        }
    }
    ~PdfBookScope() { Restore(); }
    PdfBookScope(const PdfBookScope&) = delete;
    PdfBookScope& operator=(const PdfBookScope&) = delete;

private:
    void Restore() noexcept
    {
        try {
            contexts_->SetBookContext(saved_);
        } catch (const std::exception& error) {
            Logger::Log(2, kMigrateTag, "Could not restore the book context: %s", error.what());
        } catch (...) {
            Logger::Log(2, kMigrateTag, "Could not restore the book context");
        }
    }

    std::shared_ptr<ContextManager> contexts_;
    BookContext saved_;
};

// The first id from `id` on that the store holds no record of. The top id
// is given even when taken, so that counting never runs past INT_MAX.
int FreeIdFrom(pndk::db::KeyValueStorage& store, int id)
{
    while (id < INT_MAX && store.HasId(id)) {
        ++id;
    }
    return id;
}

// The fixed record of a built-in type: DEFAULT shares Standard's.
int BuiltInRecordId(BuiltInType type)
{
    switch (type) {
    case BuiltInType::COMPACT: return kCompactPresetId;
    case BuiltInType::LARGE: return kLargePresetId;
    case BuiltInType::LOW_VISION: return kLowVisionPresetId;
    default: return kStandardPresetId;
    }
}

// The preset type stored in record `id`; 0 when it has none.
int StoredType(pndk::db::KeyValueStorage& store, int id)
{
    int type = 0;
    store.GetValue(id, kTypeKey, &type);
    return type;
}

// A preset list whose elements are all something else than objects holds
// no preset: reading it as one would only clear the store.
bool HoldsAnObject(const JsonArray& presets)
{
    for (int index = 0; index < presets.Size(); ++index) {
        if (presets.At(index).IsObject()) {
            return true;
        }
    }
    return false;
}

ToggleStatus ToggleOf(bool on)
{
    return on ? ToggleStatus::ON : ToggleStatus::OFF;
}

// One setting member of a preset element: its name, the setting and how
// its value is stored. A member of another JSON type is skipped.
struct BoolMember {
    const char* name;
    AaSettingType type;
};

// The toggles of `members` that the element holds as booleans.
template <std::size_t N>
void SetToggles(ReadingPresetModel& model, const JsonObject& entry, const BoolMember (&members)[N])
{
    for (const BoolMember& member : members) {
        const JsonValue value = entry.Get(member.name);
        if (value.IsBoolean()) {
            model.SetValue(member.type, ToggleOf(value.ToBoolean()));
        }
    }
}

template <typename Enum>
void SetParsed(ReadingPresetModel& model, AaSettingType type, const JsonValue& value,
               bool (*parse)(std::string, Enum&))
{
    if (!value.IsString()) {
        return;
    }
    // A text no parser knows is kept as the parsers' failure value, -1.
    Enum parsed{};
    parse(value.ToString(), parsed);
    model.SetValue(type, parsed);
}

} // namespace

struct ReadingPresetsManagerImpl::ImportedFrom {
    int id = kNoPresetId;
    PresetType type = PresetType::INVALID;
    BuiltInType built_in_type = BuiltInType::INVALID;
    ReadingPresetImpl::Shown shown;
};

void ReadingPresetsManagerImpl::MigratePresets(const std::string& json)
{
    if (!store_) {
        return;
    }
    const JsonObject object(json);
    if (object.Size() > 0) {
        MigratePresets(object);
        return;
    }
    // The menu sends its presets as a bare array. An empty one can only be
    // a damaged hand-over (the menu always sends at least its active entry)
    // and must not clear the store.
    const JsonArray presets(json);
    if (presets.Size() > 0) {
        JsonObject wrapped;
        wrapped.Set("meta", JsonObject());
        wrapped.Set("presets", presets);
        MigratePresets(wrapped);
        return;
    }
    Logger::Log(2, kMigrateTag, "%s", kInvalidJson);
}

void ReadingPresetsManagerImpl::MigratePresets(const JsonObject& object)
{
    if (!store_) {
        return;
    }
    if (object.Empty() || !object.Has("meta") || !object.Has("presets")) {
        Logger::Log(2, kMigrateTag, "%s", kInvalidJson);
        return;
    }
    const JsonValue metaValue = object.Get("meta");
    const JsonValue presetsValue = object.Get("presets");
    if (!metaValue.IsObject() || !presetsValue.IsArray()) {
        Logger::Log(2, kMigrateTag, "%s", kInvalidJson);
        return;
    }
    const JsonObject meta = metaValue.InspectObject();
    const JsonArray presets = presetsValue.InspectArray();
    if (presets.Size() > 0 && !HoldsAnObject(presets)) {
        Logger::Log(2, kMigrateTag, "%s", kInvalidJson);
        return;
    }
    const std::shared_ptr<Store> store = store_;
    const JsonValue preserveValue = meta.Get("preserve_database");
    const bool preserve = preserveValue.IsBoolean() && preserveValue.ToBoolean();

    // The active preset as it was, to rebuild it from the store afterwards
    // and to tell the observers what the reader now sees differently.
    ImportedFrom before;
    before.id = active_preset_->Id();
    before.type = active_preset_->Type();
    before.built_in_type = active_preset_->BuiltInType();
    before.shown = active_preset_->CurrentlyShown();

    // All or nothing: the clearing, every preset and record 0 reach the file
    // in one transaction, so a crash, a full disk or a throw half way (an
    // observer of the book change, say) leaves the reader's presets as they
    // were, in memory and in the file.
    try {
        ChangeAsOne(*store, [&] {
            const int activeId = WriteImportedPresets(presets, preserve);
            ActivateAfterImport(activeId, preserve, before);
        });
    } catch (const std::exception& error) {
        ShowStoreAgain(before.id);
        Logger::Log(2, kMigrateTag, "The import failed and the presets were put back: %s", error.what());
        throw;
    } catch (...) {
        ShowStoreAgain(before.id);
        Logger::Log(2, kMigrateTag, "The import failed and the presets were put back");
        throw;
    }
    NotifyPresetsListChangedIfSupported();
}

int ReadingPresetsManagerImpl::WriteImportedPresets(const JsonArray& presets, bool preserve)
{
    const std::shared_ptr<Store> store = store_;
    if (!preserve) {
        store->DeleteAllRecords();
        store->SetValue(kManagerRecordId, kCustomKey, kNoPresetId);
    }
    ClearPresetInfoCache();
    EnsureBuiltInPresets();
    ClearPresetInfoCache();

    int activeId = kNoPresetId;
    int nextId = store->NewId();
    bool activeSeen = false;
    // A kept custom preset stays the custom preset unless the document
    // brings one; then it stays in the store, unlisted.
    bool customReplaced = !preserve;
    // Made at the first font name, for the whole import.
    std::unique_ptr<FontManagerImpl> fonts;

    for (int index = 0; index < presets.Size(); ++index) {
        const int id = nextId;
        nextId = FreeIdFrom(*store, nextId == INT_MAX ? nextId : nextId + 1);
        const JsonValue element = presets.At(index);
        if (!element.IsObject()) {
            Logger::Log(3, kMigrateTag, "Skipping preset entry %d: not an object", index);
            continue;
        }
        const JsonObject entry = element.InspectObject();
        ReadingPresetModel model(id);

        const JsonValue presetType = entry.Get("preset_type");
        if (presetType.IsString()) {
            BuiltInType builtIn = BuiltInType::INVALID;
            PresetType type = PresetType::INVALID;
            if (BuiltInTypeFromString(presetType.ToString(), builtIn)) {
                model.preset_type_ = PresetType::BUILT_IN;
                model.built_in_type_ = builtIn;
            } else if (PresetTypeFromString(presetType.ToString(), type)) {
                model.preset_type_ = type;
            }
        }
        const JsonValue activeValue = entry.Get("active");
        const bool active = activeValue.IsBoolean() && activeValue.ToBoolean();
        const JsonValue visibleValue = entry.Get("visible");
        model.visible_ = visibleValue.IsBoolean() && visibleValue.ToBoolean();
        const bool builtIn = model.built_in_type_ != BuiltInType::INVALID;

        if (active) {
            if (activeSeen) {
                Logger::Log(3, "ReadingPresetsManager",
                            "Multiple presets were designated as active during the migration making the "
                            "active preset ambiguous.");
            }
            // A built-in choice wins over an earlier one; any other
            // only when nothing was chosen before it.
            if (builtIn) {
                activeId = BuiltInRecordId(model.built_in_type_);
            } else if (!activeSeen) {
                activeId = id;
            }
            activeSeen = true;
        }

        if (builtIn) {
            // Only the built-in record's visibility, and only away from
            // its default: Low Vision starts hidden, the others shown.
            const int fixedId = BuiltInRecordId(model.built_in_type_);
            if (model.built_in_type_ == BuiltInType::LOW_VISION) {
                if (model.visible_) {
                    store->SetValue(fixedId, kVisibleKey, true);
                }
            } else if (!model.visible_) {
                store->SetValue(fixedId, kVisibleKey, false);
            }
            continue;
        }

        const JsonValue name = entry.Get("name");
        if (name.IsString()) {
            model.name_ = name.ToString();
        }
        ReadPresetSettings(entry, model);

        std::map<std::string, long long> fontIds;
        const JsonValue family = entry.Get("font_family");
        if (family.IsArray()) {
            const JsonArray list = family.InspectArray();
            for (int f = 0; f < list.Size(); ++f) {
                const JsonObject font = list.At(f).InspectObject();
                const JsonValue language = font.Get("language");
                const JsonValue fontName = font.Get("name");
                if (!language.IsString() || !fontName.IsString()) {
                    continue;
                }
                if (!fonts) {
                    fonts = std::make_unique<FontManagerImpl>(context_manager_->DeviceContext().device_type);
                }
                const long long fontId =
                    fonts->GetFontIdForName(fontName.ToString(), NormalizeFontLanguage(language.ToString()));
                if (fontId != -1) {
                    fontIds[FontIdKeyForLanguage(language.ToString())] = fontId;
                }
            }
        }
        if (model.preset_type_ == PresetType::CUSTOM && !customReplaced) {
            store->SetValue(kManagerRecordId, kCustomKey, kNoPresetId);
            customReplaced = true;
        }
        WritePresetModel(store, std::move(model), fontIds);
    }
    return activeId;
}

int ReadingPresetsManagerImpl::ActiveIdAfterImport(int importedActiveId, bool preserved, const ImportedFrom& before)
{
    Store& store = *store_;
    // An element without a usable type cannot be activated.
    if (importedActiveId != kNoPresetId && StoredType(store, importedActiveId) != 0) {
        return importedActiveId;
    }
    if (KeptByImport(preserved, before)) {
        return before.id;
    }
    const int customId = CustomPresetId();
    if (preserved && before.type == PresetType::CUSTOM && customId != kNoPresetId &&
        StoredType(store, customId) == static_cast<int>(PresetType::CUSTOM)) {
        return customId;
    }
    if (!context_manager_->PresetThemesEnabled()) {
        return CustomPresetIdOrNew();
    }
    return kStandardPresetId;
}

bool ReadingPresetsManagerImpl::KeptByImport(bool preserved, const ImportedFrom& before)
{
    if (!preserved) {
        return false;
    }
    if (before.type == PresetType::CUSTOM) {
        return CustomPresetId() == before.id;
    }
    return StoredType(*store_, before.id) == static_cast<int>(before.type);
}

void ReadingPresetsManagerImpl::ActivateAfterImport(int importedActiveId, bool preserved, const ImportedFrom& before)
{
    const int activeId = ActiveIdAfterImport(importedActiveId, preserved, before);
    Store& store = *store_;
    const int targetType = StoredType(store, activeId);
    const bool ownBefore = before.type == PresetType::CUSTOM || before.type == PresetType::USER_DEFINED;
    const bool ownTarget = targetType == static_cast<int>(PresetType::CUSTOM) ||
                           targetType == static_cast<int>(PresetType::USER_DEFINED);
    const bool beforeKept = KeptByImport(preserved, before);

    if (metrics_publisher_ && metrics_publisher_->IsEnabled() && importedActiveId != kNoPresetId) {
        int targetBuiltInType = 0;
        store.GetValue(activeId, kBuiltInTypeKey, &targetBuiltInType);
        metrics_publisher_->EmitChangeMetric(
            kThemesRecord,
            PresetTypeName(static_cast<PresetType>(targetType), static_cast<BuiltInType>(targetBuiltInType)),
            PresetTypeName(before.type, before.built_in_type), kUserModifier, false);
    }
    if (targetType == static_cast<int>(PresetType::BUILT_IN)) {
        // As a switch does: a built-in preset shares the settings of the
        // reader's own preset left last, when the import kept that one; it
        // must never read them from a record the import deleted.
        if (ownBefore && beforeKept && activeId != before.id) {
            SetLastUsedNonBuiltInId(before.id);
        } else {
            const int lastUsed = LastUsedNonBuiltInId();
            if (lastUsed != kNoPresetId && StoredType(store, lastUsed) == 0) {
                SetLastUsedNonBuiltInId(kNoPresetId);
            }
        }
    }

    // Rebuilt also when the id is the same: the record beneath it may be
    // another preset now.
    {
        StoreTransaction transaction(store);
        active_preset_->ReloadAs(activeId, before.shown);
        SetActivePresetId(activeId);
        if (targetType == 0) {
            // Without preset themes the one preset is the custom one, and a
            // record made for it just now has no type yet.
            active_preset_->SetType(PresetType::CUSTOM);
            active_preset_->SetBuiltInType(BuiltInType::DEFAULT);
            SetCustomPresetId(activeId);
        }
    }
    if (ownTarget) {
        ClearLastUsedNonBuiltIn();
    }
    ClearPresetInfoCache();
}

void ReadingPresetsManagerImpl::ReadPresetSettings(const JsonObject& entry, ReadingPresetModel& model)
{
    const JsonValue fontSize = entry.Get("font_size_index");
    if (fontSize.IsNumber()) {
        model.SetValue<int>(AaSettingType::FONT_SIZE, fontSize.ToInteger());
    }
    const JsonValue boldness = entry.Get("font_boldness_index");
    if (boldness.IsNumber()) {
        model.SetValue<int>(AaSettingType::FONT_BOLDNESS, boldness.ToInteger());
    }
    SetParsed(model, AaSettingType::COLUMN_COUNT_MODE_BOOKS, entry.Get("column_count_mode"),
              &ColumnCountModeTypeFromString);
    SetParsed(model, AaSettingType::JUSTIFICATION_MODE, entry.Get("justification_mode"),
              &JustificationModeTypeFromString);
    SetParsed(model, AaSettingType::LINE_SPACING_MODE, entry.Get("line_spacing"), &LineSpacingModeTypeFromString);
    SetParsed(model, AaSettingType::PAGE_MARGIN_MODE, entry.Get("margin_mode"), &PageMarginModeTypeFromString);
    SetParsed(model, AaSettingType::PAGE_MARGIN_MODE_PDF, entry.Get("margin_mode_pdf"),
              &PageMarginModeTypeFromString);
    SetParsed(model, AaSettingType::PAGE_ORIENTATION_MODE, entry.Get("orientation_mode"),
              &PageOrientationModeTypeFromString);
    SetParsed(model, AaSettingType::READING_PROGRESS_MODE, entry.Get("reading_progress_mode"),
              &ReadingProgressModeTypeFromString);
    const JsonValue clock = entry.Get("reading_clock_shown");
    if (clock.IsBoolean()) {
        model.SetValue(AaSettingType::READING_CLOCK, ToggleOf(clock.ToBoolean()));
    }
    const JsonValue contrast = entry.Get("contrast");
    if (contrast.IsNumber()) {
        const std::optional<int> index = PdfContrastIndex(static_cast<float>(contrast.ToDouble()));
        if (index) {
            model.SetValue<int>(AaSettingType::CONTRAST, *index);
        }
    }
    static const BoolMember kToggles[] = {
        {"fit_to_screen", AaSettingType::FIT_TO_SCREEN},
        {"crop_margin", AaSettingType::CROP_MARGINS},
        {"page_refresh", AaSettingType::PAGE_REFRESH},
        {"double_page_spread", AaSettingType::PREVIEW_DOUBLE_PAGE_SPREAD},
        {"animation", AaSettingType::ANIMATION},
        {"virtual_panel", AaSettingType::VIRTUAL_PANEL},
        {"glossa", AaSettingType::GLOSSA},
    };
    SetToggles(model, entry, kToggles);
    SetParsed(model, AaSettingType::LANGUAGE_FOR_HINTS, entry.Get("glossa_lang"), &LanguageForHintsTypeFromString);
    static const BoolMember kLaterToggles[] = {
        {"glossa_low_confidence", AaSettingType::MULTI_CHOICE_HINTS},
        {"pinyin", AaSettingType::PINYIN},
        {"highlight_menu", AaSettingType::HIGHLIGHT_MENU},
        {"popular_highlights", AaSettingType::POPULAR_HIGHLIGHTS},
        {"about_this_book", AaSettingType::ABOUT_THIS_BOOK},
        {"book_mentions", AaSettingType::BOOK_MENTIONS},
    };
    SetToggles(model, entry, kLaterToggles);
}

std::optional<int> ReadingPresetsManagerImpl::PdfContrastIndex(float contrast)
{
    if (!context_manager_ || !rule_book_) {
        return std::nullopt;
    }
    // The stored contrast is an index into the ramp of PDF books, which the
    // rule book answers only while a PDF book is open (the manager passes
    // the change on as an observer of the context manager).
    PdfBookScope pdf(context_manager_);
    const std::vector<float> ramp = rule_book_->ContrastRamp();
    for (std::size_t n = 0; n < ramp.size(); ++n) {
        if (ramp[n] == contrast) {
            return static_cast<int>(n);
        }
    }
    return std::nullopt;
}

void ReadingPresetsManagerImpl::WritePresetModel(const std::shared_ptr<Store>& store, ReadingPresetModel model,
                                                 const std::map<std::string, long long>& fontIds)
{
    if (!store) {
        return;
    }
    if (model.preset_type_ == PresetType::CUSTOM) {
        // At most one custom preset survives: the last one written.
        int custom = kNoPresetId;
        store->GetValue(kManagerRecordId, kCustomKey, &custom);
        if (custom != kNoPresetId) {
            store->DeleteRecordsById(custom);
        }
        store->SetValue(kManagerRecordId, kCustomKey, model.id_);
        model.name_ = "Custom";
    }
    ReadingPresetImpl preset(std::move(model), fontIds, store, rule_book_, publisher_, BookContext{0, 0, "en", 0},
                             metrics_publisher_, true);
    preset.PushValuesToDatabase(store);
}

bool ReadingPresetsManagerImpl::IsCurrentUser(const MigrationUser& user,
                                              const std::shared_ptr<ContextManager>& contextManager)
{
    if (!contextManager) {
        return false;
    }
    const UserContext current = contextManager->UserContext();
    if (current.user_type == MigrationUser::kGuest) {
        return user.type == MigrationUser::kGuest;
    }
    return user.id == current.direct_id;
}

void ReadingPresetsManagerImpl::ImportUserPresets(const std::shared_ptr<Store>& store, const MigrationUser& user,
                                                  const std::vector<ReadingPresetModel>& models)
{
    if (!store) {
        return;
    }
    // The manager's operations act on its own store only.
    const bool current = store == store_ && IsCurrentUser(user, context_manager_);
    const int activeBefore = current ? active_preset_->Id() : kNoPresetId;
    // One transaction for the user's presets, the end of the pending mark
    // and the active preset: a start cut short leaves the store as it was
    // before the import, to be imported again.
    try {
        ChangeAsOne(*store, [&] {
            if (current) {
                EnsureBuiltInPresets();
                ClearPresetInfoCache();
            }
            store->SetValue(kManagerRecordId, kCustomKey, kNoPresetId);
            int nextId = store->NewId();
            int activeId = kNoPresetId;
            for (const ReadingPresetModel& held : models) {
                int id = 0;
                if (held.built_in_type_ == BuiltInType::INVALID) {
                    nextId = FreeIdFrom(*store, nextId);
                    id = nextId;
                } else {
                    id = BuiltInRecordId(held.built_in_type_);
                }
                if (held.active_) {
                    Logger::Log(5, kTag, "Active preset = %s, %d", held.internal_name_.c_str(), id);
                    activeId = id;
                }
                ReadingPresetModel model(held);
                model.id_ = id;
                WritePresetModel(store, std::move(model), held.font_ids_);
            }
            store->DeleteRecord(kManagerRecordId, kMigrationPendingKey);
            if (current) {
                if (activeId != kNoPresetId) {
                    changePreset(activeId);
                }
                ClearPresetInfoCache();
            } else if (activeId != kNoPresetId && StoredType(*store, activeId) != 0) {
                // Every member's first start opens on their own preset, as
                // it does for the one who started first; without it they
                // would open on Standard. A record without a type is refused
                // as changePreset refuses it.
                store->SetValue(kManagerRecordId, kActiveKey, activeId);
            }
        });
    } catch (...) {
        if (current) {
            ShowStoreAgain(activeBefore);
        }
        throw;
    }
}

void ReadingPresetsManagerImpl::MigrateUserConfigs(const std::shared_ptr<ContextManager>& contextManager,
                                                   const std::string& rootFolder)
{
    if (!contextManager) {
        return;
    }
    ConfigDataReader reader(rootFolder);
    const UserContext current = contextManager->UserContext();
    const std::map<MigrationUser, std::vector<ReadingPresetModel>> result =
        CreateMigrationData(reader, font_manager_, current.direct_id, current.user_type);
    // The current user's store comes last: its import ends the pending mark
    // that makes the next start import again, so every other user's store
    // must be whole by then.
    std::vector<const std::pair<const MigrationUser, std::vector<ReadingPresetModel>>*> own;
    for (const auto& entry : result) {
        const MigrationUser& user = entry.first;
        const bool guest = user.type == MigrationUser::kGuest;
        if (IsCurrentUser(user, contextManager)) {
            own.push_back(&entry);
            continue;
        }
        // The household list is outside input: an id that cannot name a
        // store file gets none rather than somebody else's.
        if (!guest && !IsStoreFileId(user.id)) {
            Logger::Log(2, kTag, "Skipping the presets of user %s: the id cannot name a presets store",
                        user.id.c_str());
            continue;
        }
        if (PresetsDatabaseExistsForUser(user.id, guest)) {
            continue;
        }
        try {
            // Written whole, then closed when the store goes at the end of
            // the step; a store cut short holds no record and is imported
            // again next time.
            std::string path;
            std::shared_ptr<Store> store = PresetsDatabasePathForUser(user, &path) ? TakeKeptStore(path) : nullptr;
            if (!store) {
                store = OpenPresetsStoreForUser(user);
            }
            ImportUserPresets(store, user, entry.second);
            // Full storage: the import stays in memory until it is written.
            LetGoOfStore(std::move(store));
        } catch (const std::exception& error) {
            Logger::Log(2, kTag, "Skipping the presets of user %s: %s", user.id.c_str(), error.what());
        }
    }
    for (const auto* entry : own) {
        ImportUserPresets(store_, entry->first, entry->second);
    }
    if (own.empty() && store_) {
        ChangeAsOne(*store_, [this] { store_->DeleteRecord(kManagerRecordId, kMigrationPendingKey); });
    }
}

} // namespace presets
} // namespace psdk
