#pragma once

#include <ctime>
#include <optional>
#include <string_view>

#include "pkg/http/request.hpp"

namespace http {

// What a resource offers for conditional requests: its ETag (with quotes, possibly W/) and
// its modification time in whole seconds, each optional.
struct Validators {
  std::string_view etag;
  std::optional<std::time_t> modified;
};

enum class Precondition {
  kProceed,      // serve the resource (a Range may still apply)
  kNotModified,  // 304
  kFailed,       // 412
};

// Evaluates If-Match, If-Unmodified-Since, If-None-Match and If-Modified-Since in the order
// RFC 9110 section 13.2.2 prescribes. If-None-Match wins over If-Modified-Since; a failed
// If-None-Match is 304 for GET and HEAD and 412 otherwise.
Precondition CheckPreconditions(const Request& req, const Validators& v);

// Whether a Range header may be honoured: true without If-Range, otherwise only when the
// If-Range ETag matches strongly or its date equals the modification time.
bool RangeAllowedByIfRange(const Request& req, const Validators& v);

}  // namespace http
