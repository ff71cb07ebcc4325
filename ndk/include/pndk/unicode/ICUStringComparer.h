#pragma once

#include <unicode/uversion.h>

#include <memory>
#include <string>

U_NAMESPACE_BEGIN
class Collator;
U_NAMESPACE_END

namespace pndk {
namespace unicode {

// Locale-aware ordering of UTF-8 texts with one ICU collator at identical
// strength: only texts that are the same (or canonically equivalent) tie.
class ICUStringComparer {
public:
    explicit ICUStringComparer(const std::string& locale);
    ~ICUStringComparer();
    ICUStringComparer(const ICUStringComparer&) = delete;
    ICUStringComparer& operator=(const ICUStringComparer&) = delete;

    bool HasCollator() const { return has_collator_; }
    // True when `a` sorts strictly before `b`; false without a collator.
    bool Compare(const std::string& a, const std::string& b) const;

private:
    std::unique_ptr<icu::Collator> collator_;
    bool has_collator_ = false;
};

} // namespace unicode
} // namespace pndk
