// Construction, identity, the store keys of settings and the dependents of
// a setting.
#include "ReadingPresetImpl.h"

#include "AaSettingsConfigurationImpl.h"
#include "FontLanguages.h"
#include "PresetRecords.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace psdk {
namespace presets {

ReadingPresetImpl::ReadingPresetImpl(int id, std::weak_ptr<Store> store,
                                     std::weak_ptr<AaSettingsConfigurationImpl> configuration,
                                     std::weak_ptr<ReadingPresetsPublisher> publisher, const BookContext& bookContext,
                                     std::shared_ptr<ReadingPresetMetricsPublisher> metricsPublisher,
                                     bool presetThemesEnabled)
    : ReadingPresetModel(id),
      store_(std::move(store)),
      configuration_(std::move(configuration)),
      publisher_(std::move(publisher)),
      metrics_publisher_(std::move(metricsPublisher)),
      book_context_(bookContext),
      preset_themes_enabled_(presetThemesEnabled)
{
    SilenceMetricsUnderUnitTest();
}

ReadingPresetImpl::ReadingPresetImpl(ReadingPresetModel&& model, const std::map<std::string, long long>& fontIds,
                                     std::weak_ptr<Store> store,
                                     std::weak_ptr<AaSettingsConfigurationImpl> configuration,
                                     std::weak_ptr<ReadingPresetsPublisher> publisher, const BookContext& bookContext,
                                     std::shared_ptr<ReadingPresetMetricsPublisher> metricsPublisher,
                                     bool presetThemesEnabled)
    : ReadingPresetImpl(std::move(model), std::move(store), std::move(configuration), std::move(publisher),
                        bookContext, std::move(metricsPublisher), presetThemesEnabled)
{
    // insert, not assignment: a font the model brought wins.
    font_ids_.insert(fontIds.begin(), fontIds.end());
}

ReadingPresetImpl::ReadingPresetImpl(ReadingPresetModel&& model, std::weak_ptr<Store> store,
                                     std::weak_ptr<AaSettingsConfigurationImpl> configuration,
                                     std::weak_ptr<ReadingPresetsPublisher> publisher, const BookContext& bookContext,
                                     std::shared_ptr<ReadingPresetMetricsPublisher> metricsPublisher,
                                     bool presetThemesEnabled)
    : ReadingPresetModel(std::move(model)),
      store_(std::move(store)),
      configuration_(std::move(configuration)),
      publisher_(std::move(publisher)),
      metrics_publisher_(std::move(metricsPublisher)),
      book_context_(bookContext),
      preset_themes_enabled_(presetThemesEnabled)
{
    SilenceMetricsUnderUnitTest();
}

ReadingPresetImpl::~ReadingPresetImpl() = default;

void ReadingPresetImpl::SilenceMetricsUnderUnitTest()
{
    // Test runs must not reach the metrics daemon. The publisher is shared,
    // so the manager's own records stop as well.
    if (metrics_publisher_ && std::getenv("PSDK_UNIT_TEST") != nullptr) {
        metrics_publisher_->SetEnabled(false);
    }
}

int ReadingPresetImpl::Id()
{
    return id_;
}

std::string ReadingPresetImpl::Name()
{
    if (name_.empty()) {
        if (const auto store = store_.lock()) {
            store->GetValue(id_, kNameKey, &name_);
        }
    }
    return name_;
}

PresetType ReadingPresetImpl::Type()
{
    // 0 is never cached: a record whose type is written later is seen.
    if (preset_type_ == PresetType::INVALID) {
        if (const auto store = store_.lock()) {
            int type = 0;
            store->GetValue(id_, kTypeKey, &type);
            preset_type_ = static_cast<PresetType>(type);
        }
    }
    return preset_type_;
}

BuiltInType ReadingPresetImpl::BuiltInType()
{
    if (built_in_type_ == presets::BuiltInType::INVALID) {
        if (const auto store = store_.lock()) {
            int type = 0;
            store->GetValue(id_, kBuiltInTypeKey, &type);
            built_in_type_ = static_cast<presets::BuiltInType>(type);
        }
    }
    return built_in_type_;
}

bool ReadingPresetImpl::Active()
{
    return active_;
}

bool ReadingPresetImpl::Visible()
{
    if (const auto store = store_.lock()) {
        bool visible = false;
        store->GetValue(id_, kVisibleKey, &visible);
        visible_ = visible;
    }
    return visible_;
}

bool ReadingPresetImpl::UsePublisherFont()
{
    if (const auto store = store_.lock()) {
        bool use = false;
        store->GetValue(id_, kUsePublisherFontKey, &use);
        use_publisher_font_ = use;
    }
    return use_publisher_font_;
}

long long ReadingPresetImpl::CreationTime()
{
    if (const auto store = store_.lock()) {
        store->GetValue(id_, kCreationTimeKey, &creation_time_);
    }
    return creation_time_;
}

void ReadingPresetImpl::Reset()
{
    ReadingPresetModel::Reset();
}

bool ReadingPresetImpl::SetId(int id)
{
    if (id == Id()) {
        return true;
    }
    if (store_.expired()) {
        return false;
    }
    id_ = id;
    return true;
}

void ReadingPresetImpl::SwitchStorage(std::weak_ptr<Store> store, int id)
{
    store_ = std::move(store);
    Reset();
    SetId(id);
}

bool ReadingPresetImpl::SetType(PresetType type)
{
    if (type == preset_type_) {
        return true;
    }
    const auto store = store_.lock();
    if (!store) {
        return false;
    }
    preset_type_ = type;
    store->SetValue(id_, kTypeKey, static_cast<int>(type));
    return true;
}

bool ReadingPresetImpl::SetBuiltInType(presets::BuiltInType type)
{
    if (type == built_in_type_) {
        return true;
    }
    const auto store = store_.lock();
    if (!store) {
        return false;
    }
    built_in_type_ = type;
    store->SetValue(id_, kBuiltInTypeKey, static_cast<int>(type));
    return true;
}

bool ReadingPresetImpl::SetName(const std::string& name)
{
    if (name == name_) {
        return true;
    }
    const auto store = store_.lock();
    if (!store) {
        return false;
    }
    name_ = name;
    store->SetValue(id_, kNameKey, name);
    return true;
}

bool ReadingPresetImpl::SetVisible(bool visible)
{
    // Always written: the held flag may be stale against the record.
    const auto store = store_.lock();
    if (!store) {
        return false;
    }
    visible_ = visible;
    store->SetValue(id_, kVisibleKey, visible);
    return true;
}

bool ReadingPresetImpl::SetUsePublisherFont(bool use)
{
    const auto store = store_.lock();
    if (!store) {
        return false;
    }
    use_publisher_font_ = use;
    store->SetValue(id_, kUsePublisherFontKey, use);
    return true;
}

bool ReadingPresetImpl::SetCreationTime(long long time)
{
    const auto store = store_.lock();
    if (!store) {
        return false;
    }
    creation_time_ = time;
    store->SetValue(id_, kCreationTimeKey, time);
    return true;
}

bool ReadingPresetImpl::SetActive(bool active)
{
    // The manager's record says which preset is active; nothing to write.
    active_ = active;
    return true;
}

void ReadingPresetImpl::UpdateUsePublisherFont(long long fontId)
{
    if (const auto configuration = configuration_.lock()) {
        SetUsePublisherFont(fontId == configuration->PublisherFontId());
    }
}

void ReadingPresetImpl::SetMetricsEnabled(bool enabled)
{
    if (metrics_publisher_) {
        metrics_publisher_->SetEnabled(enabled);
    }
}

void ReadingPresetImpl::OnViewContextChanged()
{
    // The derived values of these settings depend on the view; the rule
    // book answers afresh when asked, so announcing is all there is to do.
    const auto publisher = publisher_.lock();
    if (!publisher) {
        return;
    }
    publisher->BeginTransaction();
    publisher->NotifySettingChanged(AaSettingType::FONT_SIZE);
    publisher->NotifySettingChanged(AaSettingType::PAGE_MARGIN_MODE);
    publisher->NotifySettingChanged(AaSettingType::COLUMN_COUNT_MODE_BOOKS);
    publisher->NotifySettingChanged(AaSettingType::COLUMN_COUNT_MODE_PERIODICALS);
    publisher->EndTransaction();
}

std::vector<AaSettingType> ReadingPresetImpl::AllDependents(AaSettingType type)
{
    std::vector<AaSettingType> all;
    const auto configuration = configuration_.lock();
    if (!configuration) {
        return all;
    }
    const std::map<AaSettingType, std::vector<AaSettingType>> dependents = configuration->Dependents();
    std::vector<AaSettingType> chain{type};
    ExpandDependents(dependents, type, chain, all);
    return all;
}

void ReadingPresetImpl::ExpandDependents(const std::map<AaSettingType, std::vector<AaSettingType>>& dependents,
                                         AaSettingType type, std::vector<AaSettingType>& chain,
                                         std::vector<AaSettingType>& out)
{
    const auto found = dependents.find(type);
    if (found == dependents.end()) {
        return;
    }
    out.insert(out.end(), found->second.begin(), found->second.end());
    for (const AaSettingType dependent : found->second) {
        // The rule book is outside text: a setting that depends on itself,
        // directly or through others, is listed but not expanded again.
        if (std::find(chain.begin(), chain.end(), dependent) != chain.end()) {
            continue;
        }
        chain.push_back(dependent);
        ExpandDependents(dependents, dependent, chain, out);
        chain.pop_back();
    }
}

std::string ReadingPresetImpl::StoreKeyForSetting(AaSettingType type)
{
    if (type == AaSettingType::FONT_ID) {
        return FontIdKeyForBook();
    }
    return AaSettingTypeToString(type);
}

AaSettingType ReadingPresetImpl::SettingTypeForStoreKey(const std::string& key)
{
    AaSettingType type = AaSettingType::INVALID;
    if (AaSettingTypeFromString(key, type)) {
        return type;
    }
    if (key.find(AaSettingTypeToString(AaSettingType::FONT_ID)) != std::string::npos) {
        return AaSettingType::FONT_ID;
    }
    return static_cast<AaSettingType>(-1);
}

std::string ReadingPresetImpl::FontIdKeyForBook()
{
    return FontIdKeyForLanguage(book_context_.book_language);
}

bool ReadingPresetImpl::StripFontIdKeyPrefix(std::string& key)
{
    const std::string prefix = FontIdKeyPrefix();
    if (key.find(prefix) == std::string::npos) {
        return false;
    }
    key.erase(0, prefix.size());
    return true;
}

bool ReadingPresetImpl::IsPeriodicalContent()
{
    // MAGAZINE, NEWSPAPER, PERIODICAL.
    const int32_t content = book_context_.book_content_type;
    return content == 6 || content == 8 || content == 9;
}

} // namespace presets
} // namespace psdk
