#pragma once

#include <string_view>

namespace sess::jwt {

// True for the one header this codec signs with: a JSON object whose only members are "alg"
// with the value "HS256" and, optionally, "typ" with the value "JWT", each at most once, in
// either order, white space allowed. Any other algorithm, any other member (kid, jku, crit…),
// a repeated member or text that is not JSON is refused, so a token never names a key or an
// algorithm of its own.
bool IsAcceptedHeader(std::string_view json);

}  // namespace sess::jwt
