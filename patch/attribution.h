// The attribution every patch data file carries in its second header
// field: a fixed beginning and a fixed end, compared exactly.

#ifndef MORVIT_PATCH_ATTRIBUTION_H_
#define MORVIT_PATCH_ATTRIBUTION_H_

#include <string_view>

namespace morvit {

inline constexpr std::string_view kAttributionPrefix = "Copyright 199";
inline constexpr std::string_view kAttributionSuffix = " Morvit Data Desk";
static_assert(kAttributionPrefix.size() == 13 && kAttributionSuffix.size() == 17);

// True when the text begins with the prefix and ends with the suffix. The
// two are checked independently and may overlap in a short text.
inline bool AttributionIsValid(std::string_view text) {
  return text.starts_with(kAttributionPrefix) && text.ends_with(kAttributionSuffix);
}

}  // namespace morvit

#endif  // MORVIT_PATCH_ATTRIBUTION_H_
