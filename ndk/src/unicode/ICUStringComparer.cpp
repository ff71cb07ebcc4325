#include "pndk/unicode/ICUStringComparer.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace pndk {
namespace unicode {

ICUStringComparer::ICUStringComparer(const std::string& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    // The whole text goes in as the language: ICU reads it as a locale id,
    // so "en_US" and forms with keywords work, and "" is the root.
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale(locale.c_str()), status));
    // A warning (fallback to a parent or to the root collation) is fine.
    if (U_FAILURE(status) || !collator)
        return;
    collator->setStrength(icu::Collator::IDENTICAL);
    collator_ = std::move(collator);
    has_collator_ = true;
}

ICUStringComparer::~ICUStringComparer() = default;

bool ICUStringComparer::Compare(const std::string& a, const std::string& b) const
{
    if (!collator_)
        return false;
    // The texts are UTF-8 whatever the process's default charset is; each
    // is read up to its first NUL.
    const icu::UnicodeString left = icu::UnicodeString::fromUTF8(a.c_str());
    const icu::UnicodeString right = icu::UnicodeString::fromUTF8(b.c_str());
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = collator_->compare(left, right, status);
    return U_SUCCESS(status) && result == UCOL_LESS;
}

} // namespace unicode
} // namespace pndk
