#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/errors/error.hpp"
#include "pkg/tmpl/value.hpp"
#include "pkg/vorn/request.hpp"
#include "pkg/vorn/response.hpp"

namespace sess {

// The session of one request: restored from the signed token in the session cookie, or a
// guest. Its four exported fields are the token's JSON payload, in this order.
struct Sess {
  vorn::Req* req = nullptr;  // the request the record belongs to
  vorn::Res res;             // where Save writes the cookie

  std::int64_t User_id = 0;
  std::string User_name;
  std::vector<std::string> Roles;
  tmpl::Instant Expires;

  // Fills the record for this request: the guest defaults, then whatever a valid, unexpired
  // token in the TokenName cookie carries. Prints "jwt decode error", "jwt to session error"
  // or "session expired" when a token is there but is not used.
  void Construct(vorn::Req& request, vorn::Res response);

  // True when some role equals roleName byte for byte.
  bool HasRole(std::string_view roleName) const;

  // The record's four exported fields as JSON, signed with Secret.
  errors::Result<std::string> Token() const;

  // Issues the record as the session cookie: its expiry becomes now plus the Expires span and
  // the token goes into one more Set-Cookie header. When the token cannot be made, its
  // failure's message becomes body text instead.
  void Save();

 private:
  // User 0, "Guest", roles "Guest" and "Everyone", expiring one Expires span from now.
  void setDefaults();
};

}  // namespace sess

VORN_TMPL_RECORD(sess::Sess, "sess.Sess", User_id, User_name, Roles, Expires)
