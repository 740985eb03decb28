#pragma once

#include <chrono>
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

  // A guest record for this request: user 0, "Guest", roles "Guest" and "Everyone", expiring
  // one Expires span from now.
  static Sess Guest(vorn::Req& request, vorn::Res response);

  // Fills the record for this request: the guest defaults, then whatever a valid, unexpired
  // token in the TokenName cookie carries (signed with Secret or PreviousSecret), as far as
  // the restore check keeps it. Prints "jwt decode error", "jwt to session error", "session
  // expired" or "session revoked" when a token is there but is not used.
  void Construct(vorn::Req& request, vorn::Res response);

  // True when some role equals roleName byte for byte.
  bool HasRole(std::string_view roleName) const;

  // When the token behind Expires was issued: Expires less the Expires span. Inside a restore
  // check that is the restored token's issue time, the moment to compare with a "valid after"
  // time of the user.
  std::chrono::system_clock::time_point IssuedAt() const;

  // The record's four exported fields as JSON, signed with Secret.
  errors::Result<std::string> Token() const;

  // Issues the record as the session cookie: its expiry becomes now plus the Expires span and
  // the token goes into one more Set-Cookie header. When the token cannot be made, its
  // failure's message becomes body text instead.
  void Save();

  // Issues the record as the one session cookie of the response: like Save, but any session
  // cookie (a Set-Cookie for TokenName) already on the response is taken out first, so the
  // response carries exactly one. Fails, changing nothing, when the token cannot be made or
  // the response has already started (its cookies can no longer change).
  errors::Result<> Reissue();

 private:
  // User 0, "Guest", roles "Guest" and "Everyone", expiring one Expires span from now.
  void setDefaults();
  // The application's restore check on a restored record; true when it keeps the record.
  bool passesRestoreCheck();
};

}  // namespace sess

VORN_TMPL_RECORD(sess::Sess, "sess.Sess", User_id, User_name, Roles, Expires)
