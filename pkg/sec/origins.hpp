#pragma once

#include <string_view>

#include "pkg/errors/error.hpp"

namespace sec {

// The application's exceptions to the cross-origin protection that every route runs (see
// pkg/vorn/crossorigin.hpp). Start-up only: once the router is frozen these end the process
// through the fatal log line.

// Trusts unsafe requests from origin ("https://shop.example", compared with the Origin header
// byte for byte). An origin with a path, query or fragment, or without a scheme or a host, is
// refused with the reason.
errors::Result<> TrustOrigin(std::string_view origin);

// Trusts each origin of a list separated by commas and blanks, as VORN_TRUSTED_ORIGINS holds
// it; an empty list trusts none. The first invalid entry fails, and the ones before it stay
// trusted.
errors::Result<> TrustOrigins(std::string_view list);

// Lets unsafe requests that pattern matches through without the check (the router's pattern
// syntax: "POST /hooks/payment"). A pattern the router refuses fails with its reason.
errors::Result<> ExemptFromOriginCheck(std::string_view pattern);

}  // namespace sec
