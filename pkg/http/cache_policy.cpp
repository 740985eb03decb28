/*
 * Keeps the rules in an unsorted list that each lookup scans whole; Set leaves one rule per
 * prefix, so two matching prefixes never tie in length.
 */
#include "pkg/http/cache_policy.hpp"

namespace http {

void CachePolicy::Set(std::string prefix, std::string value) {
  for (auto& [known, known_value] : rules_) {
    if (known == prefix) {
      known_value = std::move(value);
      return;
    }
  }
  rules_.emplace_back(std::move(prefix), std::move(value));
}

std::string_view CachePolicy::For(std::string_view relative_path) const {
  const std::pair<std::string, std::string>* best = nullptr;
  for (const auto& rule : rules_) {
    if (relative_path.starts_with(rule.first) &&
        (best == nullptr || rule.first.size() > best->first.size())) {
      best = &rule;
    }
  }
  // The view points into rules_, so a later Set may invalidate it.
  return best ? std::string_view(best->second) : kDefault;
}

}  // namespace http
