#pragma once

#include <functional>

namespace sess {

struct Sess;

// What the application's restore check decides about a session restored from a token.
enum class Verdict {
  kKeep,    // serve the request with the record, changed or not
  kRevoke,  // the token no longer counts: the request is a guest, "session revoked" is printed
};

// Runs for every request that brings a valid, unexpired token, after the record was read from
// it and before it is re-issued, so a changed record (new roles, a new name) is what the fresh
// token carries. The record's Expires is still the instant the token carried (see IssuedAt).
// It is called on many threads at once: whatever it reads must be safe to read that way (the
// application's user table behind a lock, a shared store it already runs).
using RestoreCheck = std::function<Verdict(Sess& restored)>;

// Sets the check (replacing an earlier one; an empty function removes it). Start-up only,
// before the server starts: requests read it without a lock.
void SetRestoreCheck(RestoreCheck check);

// The check as set; empty when none.
const RestoreCheck& CurrentRestoreCheck();

}  // namespace sess
