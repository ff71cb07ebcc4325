#pragma once

#include "ReadingPresetMetricsPublisher.h"
#include "ReadingPresetModel.h"
#include "ReadingPresetsPublisher.h"

#include "psdk/presets/AaSettingTypes.h"
#include "psdk/presets/Contexts.h"
#include "psdk/presets/ReadingPreset.h"

#include "pndk/db/KeyValueStorage.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace psdk {
namespace presets {

class AaSettingsConfigurationImpl;

// The live reading preset: its identity and value cache (the model part),
// its record in the presets store, the rule book it falls back to and the
// publisher it announces changes through.
//
// The store, the rule book and the publisher belong to the presets manager
// and are held weakly: each call locks what it needs for its duration, and
// one that is gone counts as absent (reads answer what is held, writes are
// refused or skipped). A preset that outlives the manager keeps working.
// Nothing is read from the store until asked; nothing is written except by
// the setters and PushValuesToDatabase. No operation throws for a store's
// content: a malformed record reads as its lenient conversion gives and is
// never rewritten by reading.
//
// Not thread-safe: one thread at a time, the thread calling into the
// presets library.
class ReadingPresetImpl : public ReadingPreset, public ReadingPresetModel {
public:
    using Store = pndk::db::KeyValueStorage;
    // Setting to where its value comes from in one load: 0 the preset's own
    // record, 1 the rule book's default for the preset's built-in type, 2
    // the rule book's DEFAULT default, 3 the last used non-built-in preset.
    using Sources = std::map<AaSettingType, int>;

    // An empty preset of record `id`. When "PSDK_UNIT_TEST" is in the
    // environment, switches `metricsPublisher` (shared, so for everyone) off.
    ReadingPresetImpl(int id, std::weak_ptr<Store> store, std::weak_ptr<AaSettingsConfigurationImpl> configuration,
                      std::weak_ptr<ReadingPresetsPublisher> publisher, const BookContext& bookContext,
                      std::shared_ptr<ReadingPresetMetricsPublisher> metricsPublisher, bool presetThemesEnabled);
    // A preset holding `model` (left empty), plus the per-language fonts of
    // `fontIds` whose keys it does not hold yet. The fonts count as not yet
    // read from the store.
    ReadingPresetImpl(ReadingPresetModel&& model, const std::map<std::string, long long>& fontIds,
                      std::weak_ptr<Store> store, std::weak_ptr<AaSettingsConfigurationImpl> configuration,
                      std::weak_ptr<ReadingPresetsPublisher> publisher, const BookContext& bookContext,
                      std::shared_ptr<ReadingPresetMetricsPublisher> metricsPublisher, bool presetThemesEnabled);
    ReadingPresetImpl(ReadingPresetModel&& model, std::weak_ptr<Store> store,
                      std::weak_ptr<AaSettingsConfigurationImpl> configuration,
                      std::weak_ptr<ReadingPresetsPublisher> publisher, const BookContext& bookContext,
                      std::shared_ptr<ReadingPresetMetricsPublisher> metricsPublisher, bool presetThemesEnabled);
    // Writes nothing.
    ~ReadingPresetImpl() override;

    ReadingPresetImpl(const ReadingPresetImpl&) = delete;
    ReadingPresetImpl& operator=(const ReadingPresetImpl&) = delete;

    // Identity. Name reads "NAME" while none is held; Type and BuiltInType
    // read their key while they hold 0; Visible and UsePublisherFont read
    // their key at every call (absent: false). Store gone: what is held.
    int Id() override;
    std::string Name() override;
    PresetType Type() override;
    presets::BuiltInType BuiltInType() override;
    bool Active() override;
    bool Visible() override;
    bool UsePublisherFont() override;

    // The setting values. A getter loads its setting on first use and,
    // when the preset holds no value, answers the rule book's DEFAULT
    // default (not cached); derived getters answer their failure value and
    // log when the rule book or its option lacks. A setter returns true for
    // a value already held (nothing written or announced) and for an
    // accepted change; false, with nothing changed, when the store is gone
    // or an index is outside the rule book's options. The first accepted
    // change of a preset that is not the custom preset turns it into the
    // custom preset (MakeCustom).
    int Brightness() override;
    bool SetBrightness(int value) override;
    float ReadingRulerOpacity() override;
    bool SetReadingRulerOpacity(float value) override;
    int ContrastIndex() override;
    bool SetContrastIndex(int value) override;
    int Contrast() override;
    int FontBoldnessIndex() override;
    int StoredFontBoldnessIndex() override;
    bool setBoldness(int value) override;
    float FontBoldness() override;
    int FontSizeIndex() override;
    bool SetFontSizeIndex(int value) override;
    float FontSize() override;
    ColumnCountModeType ColumnCountModeBooks() override;
    bool SetColumnCountModeBooks(ColumnCountModeType value) override;
    int ColumnCountValueBooks() override;
    ColumnCountModeType ColumnCountModePeriodicals() override;
    bool SetColumnCountModePeriodicals(ColumnCountModeType value) override;
    int ColumnCountValuePeriodicals() override;
    long long FontId() override;
    bool SetFontId(long long value) override;
    presets::FontType FontType() override;
    std::string FontFamilyName() override;
    std::unordered_map<std::string, std::string> FontIdsByLanguage() override;
    JustificationModeType JustificationMode() override;
    bool SetJustificationMode(JustificationModeType value) override;
    LanguageForHintsType LanguageForHints() override;
    bool SetLanguageForHints(LanguageForHintsType value) override;
    LineSpacingModeType LineSpacingMode() override;
    bool SetLineSpacingMode(LineSpacingModeType value) override;
    float LineSpacingValue() override;
    PageColorModeType PageColorMode() override;
    bool SetPageColorMode(PageColorModeType value) override;
    PageColorSet PageColorValue() override;
    PageMarginModeType PageMarginMode() override;
    bool SetPageMarginMode(PageMarginModeType value) override;
    PageMargin PageMarginValue() override;
    PageMarginModeType PageMarginModePdf() override;
    bool SetPageMarginModePdf(PageMarginModeType value) override;
    PageMargin PageMarginPdfValue() override;
    PageOrientationModeType OrientationMode() override;
    bool SetOrientationMode(PageOrientationModeType value) override;
    ReadingProgressModeType ReadingProgressMode() override;
    bool SetReadingProgress(ReadingProgressModeType value) override;
    ReadingRulerColorType ReadingRulerColor() override;
    bool SetReadingRulerColor(ReadingRulerColorType value) override;
    RgbaColor ReadingRulerColorValue() override;
    ReadingRulerStyleType ReadingRulerStyle() override;
    bool SetReadingRulerStyle(ReadingRulerStyleType value) override;
    ToggleStatus Animations() override;
    bool SetAnimations(ToggleStatus value) override;
    ToggleStatus AboutThisBook() override;
    bool SetAboutThisBook(ToggleStatus value) override;
    ToggleStatus AutoBrightness() override;
    bool SetAutoBrightness(ToggleStatus value) override;
    ToggleStatus AutoPlayMedia() override;
    bool SetAutoPlayMedia(ToggleStatus value) override;
    ToggleStatus BookMentions() override;
    bool SetBookMentions(ToggleStatus value) override;
    ToggleStatus ContinuousScrolling() override;
    bool SetContinuousScrolling(ToggleStatus value) override;
    ToggleStatus CropMargins() override;
    bool SetCropMargins(ToggleStatus value) override;
    ToggleStatus FitToScreen() override;
    bool SetFitToScreen(ToggleStatus value) override;
    ToggleStatus Hyphenation() override;
    bool SetHyphenation(ToggleStatus value) override;
    ToggleStatus HighlightMenu() override;
    bool SetHighlightMenu(ToggleStatus value) override;
    ToggleStatus MultiChoiceHints() override;
    bool SetMultiChoiceHints(ToggleStatus value) override;
    ToggleStatus PageOrientationLock() override;
    bool SetPageOrientationLock(ToggleStatus value) override;
    ToggleStatus PageRefresh() override;
    bool SetPageRefresh(ToggleStatus value) override;
    ToggleStatus PageTurnAnimation() override;
    bool SetPageTurnAnimation(ToggleStatus value) override;
    ToggleStatus Pinyin() override;
    bool SetPinyin(ToggleStatus value) override;
    ToggleStatus PopularHighlights() override;
    bool SetPopularHighlights(ToggleStatus value) override;
    ToggleStatus PreviewDoublePageSpread() override;
    bool SetPreviewDoublePageSpread(ToggleStatus value) override;
    ToggleStatus ReadingClock() override;
    bool SetReadingClock(ToggleStatus value) override;
    ToggleStatus ReadingRuler() override;
    bool SetReadingRuler(ToggleStatus value) override;
    ToggleStatus RealTimeTextHighlighting() override;
    bool SetRealTimeTextHighlighting(ToggleStatus value) override;
    ToggleStatus ShowMedia() override;
    bool SetShowMedia(ToggleStatus value) override;
    ToggleStatus VerticalScrolling() override;
    bool SetVerticalScrolling(ToggleStatus value) override;
    ToggleStatus VirtualPanel() override;
    bool SetVirtualPanel(ToggleStatus value) override;
    ToggleStatus Glossa() override;
    bool SetGlossa(ToggleStatus value) override;

    // The value held for `type` as T, loading the setting on first use (and
    // its DEFAULT default when preset themes are off and the load left it
    // unset); the unset value of T when nothing of type T is held.
    template <typename T>
    T SettingValue(AaSettingType type);
    // Moves a preset off the bold face of the Solen family, which only
    // TARN7 books render: stores the regular face and boldness 3 and holds
    // them. Nothing when the rule book or the store is gone or no fall-back
    // applies. Announces and records nothing.
    void CheckSolenBoldFallback();
    // The font lists changed: announces FONT_ID and its dependents when the
    // held font is no longer offered. The stored font stays.
    void OnFontsUpdated();
    // Takes the book's format, content, language and flags, empties the
    // cache, then applies the Solen fall-back.
    void SetBookContext(const BookContext& context);

    // Records, stores (unless `skipWrite`), holds and announces one
    // change, turning the preset into the custom preset first. See the
    // setters above for the results.
    template <typename T>
    bool SetAaSettingValue(AaSettingType type, const T& value, bool skipWrite);
    // Moves the preset to the custom record (made once per store, reused
    // after) with every configured value it shows now, and makes it the
    // active one. The record it came from is not changed. True when a new
    // custom record was made, or the preset is the custom one already;
    // false when the store is gone or the record existed.
    bool MakeCustom();

    // Empties the value cache and the identity, keeping the record id; the
    // next reads come from the store.
    virtual void Reset() override;

    // True when `id` is held already; false, with nothing changed, when the
    // store is gone; else takes `id`. Reads and writes nothing: the held
    // values stay until the next Reset.
    bool SetId(int id);
    // Another store (a user change): replaces the store, resets, takes `id`.
    void SwitchStorage(std::weak_ptr<Store> store, int id);

    // Identity setters: false with nothing changed when the store is gone.
    // SetType, SetBuiltInType and SetName return true without writing when
    // the value is held (SetName also without a store); the others always
    // write. SetActive writes nothing and always succeeds.
    bool SetType(PresetType type);
    bool SetBuiltInType(presets::BuiltInType type);
    bool SetName(const std::string& name);
    bool SetVisible(bool visible);
    bool SetCreationTime(long long time);
    bool SetActive(bool active);
    bool SetUsePublisherFont(bool use);
    // "CREATION_TIME" read afresh when the store is alive (kept when absent).
    long long CreationTime();
    // Uses the publisher font exactly when `fontId` is the book's publisher
    // font; nothing when the rule book is gone.
    void UpdateUsePublisherFont(long long fontId);
    // Switches the shared metrics publisher, when one is held.
    void SetMetricsEnabled(bool enabled);

    // Announces FONT_SIZE, COLUMN_COUNT_MODE_BOOKS, COLUMN_COUNT_MODE_PERIODICALS
    // and PAGE_MARGIN_MODE in one transaction: what they stand for depends
    // on the view. Nothing when the publisher is gone.
    void OnViewContextChanged();
    // The rule book's dependents of `type`, each followed by its own
    // dependents, depth first, repeats kept. A setting already being
    // expanded further up is listed but not expanded again, so a cyclic
    // rule book ends. Empty when the rule book is gone.
    std::vector<AaSettingType> AllDependents(AaSettingType type);

    // The store key of a setting: "FONT_ID_<book's font language>" for
    // FONT_ID, else the setting's upper-case name.
    std::string StoreKeyForSetting(AaSettingType type);
    // The setting a store key names: its upper- or lower-case name (INVALID
    // included), else FONT_ID for any key holding "FONT_ID", else -1.
    static AaSettingType SettingTypeForStoreKey(const std::string& key);
    std::string FontIdKeyForBook();
    // Cuts the length of "FONT_ID_" off a key holding it and returns true;
    // otherwise leaves `key` and returns false.
    static bool StripFontIdKeyPrefix(std::string& key);
    // The open book is a magazine, newspaper or periodical.
    bool IsPeriodicalContent();

    // Fills the cache for `types` (every supported setting when empty): the
    // identity in one batch, the per-language fonts once per record, then
    // each setting from its source (see Sources). With `defaultsOnly` every
    // setting takes the rule book's DEFAULT default and nothing else is
    // read. A preset that is neither built-in, custom nor user-defined
    // loads no values otherwise. A setting its source lacks keeps what the
    // cache held.
    void LoadValues(std::vector<AaSettingType> types, bool defaultsOnly);
    // Stores the rule book's default of each setting for source 1 (the
    // preset's built-in type) or 2 (DEFAULT), unset when it has none.
    void ApplyDefaults(const Sources& sources);
    // The rule book's default of `type` for `builtInType` as T; the unset
    // value of T when the rule book is gone or gives none, an enumeration
    // text that names no member 0, a toggle ON for true and OFF for false.
    template <typename T>
    T BuiltInDefault(AaSettingType type, presets::BuiltInType builtInType);
    // Adds the record's "FONT_ID_*" fonts not held yet; "-1" is skipped.
    void LoadFontIds();
    // Reads the settings of source 0 from the own record and of source 3
    // from `lastUsedId`, in one batch; other sources are logged and skipped.
    void PullValuesFromDatabase(const Sources& sources, int lastUsedId);
    // Writes the whole preset under its id, in one store transaction: the
    // identity that is set, both flags, the fonts and every set value.
    // "CREATION_TIME" and the active state are not written. Nothing when
    // the store is gone.
    void PushValuesToDatabase(std::weak_ptr<Store> store);
    void PushValuesToDatabase();
    // Every per-language font into the preset's own store.
    void PushFontIds();
    // Every set value but FONT_ID under the setting's name.
    void PushSettingValues(std::weak_ptr<Store> store);
    // Moves the preset to record `id`, then announces, in one transaction,
    // every setting whose value changed (and its dependents), and FONT_ID
    // with its dependents when the publisher-font flag changed. A built-in
    // target keeps the shared settings' cache entries. Always true.
    bool SwitchToPreset(int id);

    // What the reader sees of a preset: its values (sharing the objects of
    // the cache, see SwitchToPreset) and its publisher-font flag.
    struct Shown {
        Values values;
        bool use_publisher_font = false;
    };
    // Loads every supported setting, then gives what the preset shows.
    Shown CurrentlyShown();
    // Announces, in one transaction, every setting whose value differs from
    // `before` (and its dependents), and FONT_ID with its dependents when
    // the publisher-font flag does. Nothing when the publisher is gone.
    void AnnounceChangesSince(const Shown& before);
    // Drops everything held and becomes record `id` as the store holds it
    // now, also when `id` is the record held already (its record may have
    // been rewritten beneath it); then announces what differs from
    // `before`.
    void ReloadAs(int id, const Shown& before);

protected:
    std::weak_ptr<Store> store_;
    std::weak_ptr<AaSettingsConfigurationImpl> configuration_;
    std::weak_ptr<ReadingPresetsPublisher> publisher_;
    std::shared_ptr<ReadingPresetMetricsPublisher> metrics_publisher_;
    BookContext book_context_;
    bool preset_themes_enabled_;

private:
    // SettingValue, or the rule book's DEFAULT default when it is unset.
    template <typename T>
    T ValueOrDefault(AaSettingType type);

    void SilenceMetricsUnderUnitTest();
    void ExpandDependents(const std::map<AaSettingType, std::vector<AaSettingType>>& dependents,
                          AaSettingType type, std::vector<AaSettingType>& chain, std::vector<AaSettingType>& out);
};

} // namespace presets
} // namespace psdk
