#include "pncdm/Asset.h"

namespace pncdm {

bool IsSizeKnown(std::int64_t size) { return size > 0 && size < kSizeReadLimit; }

Asset::Asset(const std::string& delivery_type, const std::string& endpoint_type, const std::string& url,
             const std::string& id, AssetRequirementEnum requirement, const std::string& response_context,
             const std::string& direct_url, std::int64_t size, std::int64_t expires_after, AssetTypeEnum type)
    : delivery_type_(delivery_type),
      endpoint_type_(endpoint_type),
      url_(url),
      id_(id),
      requirement_(requirement),
      response_context_(response_context),
      direct_url_(direct_url),
      size_(size),
      expires_after_(expires_after),
      type_(type) {}

Asset::~Asset() = default;

std::string Asset::GetDeliveryType() const { return delivery_type_; }
std::string Asset::GetEndpointType() const { return endpoint_type_; }
std::string Asset::GetUrl() const { return url_; }
std::string Asset::GetId() const { return id_; }
AssetRequirementEnum Asset::GetRequirement() const { return requirement_; }
std::string Asset::GetResponseContext() const { return response_context_; }
std::string Asset::GetDirectUrl() const { return direct_url_; }
std::int64_t Asset::GetSize() const { return size_; }
std::int64_t Asset::GetExpiresAfter() const { return expires_after_; }
AssetTypeEnum Asset::GetType() const { return type_; }

}  // namespace pncdm
