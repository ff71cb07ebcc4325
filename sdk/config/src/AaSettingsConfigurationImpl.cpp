#include "AaSettingsConfigurationImpl.h"

#include "ContextWords.h"
#include "FontLanguages.h"
#include "VariantReaders.h"
#include "data/EmbeddedTexts.h"
#include "fonts/ReadingFontListConfigEink.h"
#include "fonts/ReadingFontListConfigIOS.h"

#include "pndk/core/Logger.h"

#include <optional>

namespace psdk {
namespace presets {
namespace {

using pndk::format::JsonArray;
using pndk::format::JsonObject;
using pndk::format::JsonValue;

constexpr const char* kTag = "AaSettingsConfigurationImpl";
constexpr int kVerbose = 6;

constexpr int32_t kIosDevice = 4;
constexpr int32_t kEinkDevice = 3;
constexpr int32_t kNoDevice = 0;
constexpr int32_t kCorundFormat = 4;
constexpr int32_t kVerticalTextFlag = 0x20;
constexpr int32_t kRestrictedBookFlag = 0x80;

std::string BuiltInText(const DeviceContext& device)
{
    return std::string(device.device_type == kIosDevice ? data::kRulebookIosJson : data::kRulebookEinkJson);
}

std::unique_ptr<ReadingFontListConfig> FontListConfigFor(const DeviceContext& device)
{
    if (device.device_type == kIosDevice) {
        return std::make_unique<ReadingFontListConfigIOS>();
    }
    return std::make_unique<ReadingFontListConfigEink>();
}

// The variant of `variants` named `name`, copied, when it is an object.
JsonObject VariantNamed(const JsonObject& variants, const std::string& name)
{
    const JsonValue variant = variants.Get(name);
    return variant.IsObject() ? variant.ToObject(false) : JsonObject();
}

} // namespace

AaSettingsConfigurationImpl::AaSettingsConfigurationImpl(std::shared_ptr<FontManager> fontManager,
                                                         const DeviceContext& device, const BookContext& book,
                                                         const ViewContext& view)
    : AaSettingsConfigurationImpl(std::move(fontManager), device, book, view, BuiltInText(device))
{
}

AaSettingsConfigurationImpl::AaSettingsConfigurationImpl(std::shared_ptr<FontManager> fontManager,
                                                         const DeviceContext& device, const BookContext& book,
                                                         const ViewContext& view,
                                                         const std::string& configurationText)
    : device_(device),
      book_(book),
      view_(view),
      configuration_(configurationText),
      resolved_(std::make_shared<const ResolvedSettings>()),
      fontManager_(std::move(fontManager)),
      fontListConfig_(FontListConfigFor(device))
{
    // Nothing is resolved here: a rule book is often built for a book that
    // is replaced before anyone reads from it.
}

AaSettingsConfigurationImpl::~AaSettingsConfigurationImpl() = default;

std::shared_ptr<const AaSettingsConfigurationImpl::ResolvedSettings> AaSettingsConfigurationImpl::Resolution()
{
    if (dirty_) {
        dirty_ = false;
        ParseConfiguration();
    }
    return resolved_;
}

const JsonObject& AaSettingsConfigurationImpl::GetSettingConfig(AaSettingType type)
{
    Resolution();
    const auto found = resolved_->find(type);
    return found == resolved_->end() ? emptyVariant_ : found->second.variant;
}

std::vector<AaSettingType> AaSettingsConfigurationImpl::ConfiguredSettings() const
{
    std::vector<AaSettingType> settings;
    for (int32_t value = 1;; ++value) {
        const auto type = static_cast<AaSettingType>(value);
        const std::string name = AaSettingTypeToString(type);
        if (name.empty()) {
            break;
        }
        if (configuration_.Has(name)) {
            settings.push_back(type);
        }
    }
    return settings;
}

void AaSettingsConfigurationImpl::ParseConfiguration()
{
    // Built aside and swapped in whole: whoever still holds the previous
    // resolution keeps reading intact entries until it lets go.
    auto next = std::make_shared<ResolvedSettings>();
    for (const std::string& name : configuration_.Keys()) {
        AaSettingType type = AaSettingType::INVALID;
        if (!AaSettingTypeFromString(name, type) || type == AaSettingType::INVALID) {
            continue;
        }
        if (next->count(type) != 0) {
            continue; // the first member of a name is the setting
        }
        ResolveSetting(type, configuration_.Get(name).InspectObject(), *next);
    }
    resolved_ = std::move(next);
}

void AaSettingsConfigurationImpl::ResolveSetting(AaSettingType type, const JsonObject& entry, ResolvedSettings& next)
{
    const JsonObject variants = entry.Get("VARIANTS").InspectObject();

    // A context that yields no word leaves no gap: the words after it meet
    // the tree one level higher than the text may intend.
    std::vector<std::string> words;
    const JsonArray contexts = entry.Get("RELEVANT_CONTEXT").InspectArray();
    for (int index = 0; index < contexts.Size(); ++index) {
        const JsonValue context = contexts.At(index);
        if (!context.IsString()) {
            continue;
        }
        if (std::optional<std::string> word = ContextWord(context.ToString(), device_, book_, view_)) {
            words.push_back(std::move(*word));
        }
    }

    ReadDependents(type, entry);

    // A word the level lacks, with no usable "ALL", is skipped and the next
    // word is looked up at the same level; a name reached early stays.
    JsonValue node = entry.Get("VARIANT");
    bool found = true;
    for (const std::string& word : words) {
        if (node.IsObject()) {
            const JsonObject level = node.InspectObject();
            if (level.Has(word)) {
                node = level.Get(word);
                continue;
            }
            if (level.Has("ALL") && !level.Get("ALL").IsNull()) {
                node = level.Get("ALL");
                continue;
            }
        }
        found = false;
    }

    ResolvedSetting resolved;
    if (node.IsString()) {
        resolved.variant = VariantNamed(variants, node.ToString());
    }
    resolved.supported = resolved.variant.Size() > 0;

    // On iOS a tree that finds nothing may name a variant to read values
    // from all the same; the setting stays unsupported.
    if (!resolved.supported && !found && device_.device_type == kIosDevice) {
        const JsonValue fallback = entry.Get("VARIANT").InspectObject().Get("OSKEN_DEFAULT");
        std::optional<std::string> fallbackName;
        if (fallback.IsString()) {
            fallbackName = fallback.ToString();
        } else if (fallback.IsObject()) {
            const JsonValue byOrientation = fallback.InspectObject().Get(
                PageOrientationModeTypeToString(static_cast<PageOrientationModeType>(view_.orientation_mode)));
            if (byOrientation.IsString()) {
                fallbackName = byOrientation.ToString();
            }
        }
        if (fallbackName) {
            resolved.variant = VariantNamed(variants, *fallbackName);
        }
    }

    if (pndk::core::Logger::GetLogLevel() >= kVerbose) {
        // Printing every variant costs more than resolving it; only pay for
        // it when the line is printed.
        const std::string printed = resolved.variant.Serialize(true);
        pndk::core::Logger::Log(kVerbose, kTag, "ParseConfiguration() - Parsed %s: %s",
                                AaSettingTypeToString(type).c_str(), printed.c_str());
    }
    next[type] = std::move(resolved);
}

void AaSettingsConfigurationImpl::ReadDependents(AaSettingType type, const JsonObject& entry)
{
    if (dependents_.count(type) != 0) {
        return;
    }
    const JsonArray names = entry.Get("DEPENDENTS").InspectArray();
    for (int index = 0; index < names.Size(); ++index) {
        AaSettingType dependent = AaSettingType::INVALID;
        if (AaSettingTypeFromString(names.At(index).ToString(), dependent)) {
            dependents_[type].push_back(dependent);
        }
    }
}

std::map<AaSettingType, std::vector<AaSettingType>> AaSettingsConfigurationImpl::Dependents() const
{
    return dependents_;
}

bool AaSettingsConfigurationImpl::IsValidOptionIndex(AaSettingType type, int index)
{
    return ReadVariant(type, [index](const JsonObject& variant) { return IsOptionIndex(variant, index); });
}

bool AaSettingsConfigurationImpl::SetDeviceContext(const DeviceContext& context)
{
    // The scale factor alone decides nothing in the trees.
    if (context.device_type == device_.device_type && context.display_dpi == device_.display_dpi) {
        return false;
    }
    device_ = context;
    dirty_ = true;
    return true;
}

bool AaSettingsConfigurationImpl::SetBookContext(const BookContext& context)
{
    if (context.book_language == book_.book_language && context.book_format_type == book_.book_format_type &&
        context.book_content_type == book_.book_content_type && context.book_flags == book_.book_flags) {
        return false;
    }
    book_ = context;
    // The e-paper device never sets books vertically, whatever they say.
    if (device_.device_type != kNoDevice && device_.device_type != kEinkDevice) {
        verticalText_ = (book_.book_format_type == kCorundFormat && IsChineseLanguage(book_.book_language)) ||
                        (book_.book_flags & kVerticalTextFlag) != 0;
    }
    dirty_ = true;
    return true;
}

bool AaSettingsConfigurationImpl::SetViewContext(const ViewContext& context)
{
    if (context.view_width == view_.view_width && context.view_height == view_.view_height &&
        context.orientation_mode == view_.orientation_mode) {
        return false;
    }
    view_ = context;
    dirty_ = true;
    return true;
}

std::vector<AaSettingType> AaSettingsConfigurationImpl::SupportedSettings()
{
    std::vector<AaSettingType> supported;
    for (const AaSettingType type : ConfiguredSettings()) {
        if (AaSettingSupported(type)) {
            supported.push_back(type);
        }
    }
    return supported;
}

bool AaSettingsConfigurationImpl::AaSettingSupported(AaSettingType type)
{
    const std::shared_ptr<const ResolvedSettings> held = Resolution();
    if ((book_.book_flags & kRestrictedBookFlag) != 0 && type != AaSettingType::BRIGHTNESS &&
        type != AaSettingType::PAGE_ORIENTATION_MODE && type != AaSettingType::AUTO_BRIGHTNESS) {
        return false;
    }
    const auto found = held->find(type);
    return found != held->end() && found->second.supported;
}

} // namespace presets
} // namespace psdk
