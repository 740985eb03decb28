#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/encoding/json.hpp"
#include "pkg/encoding/json_value.hpp"
#include "pkg/errors/error.hpp"
#include "pkg/form/form.hpp"
#include "pkg/form/values.hpp"
#include "pkg/http/handler.hpp"
#include "pkg/http/request.hpp"
#include "pkg/tmpl/value.hpp"

namespace vorn {

// The request as the middleware and the route handler see it: the HTTP request, a few values
// derived from it when it arrives, and a per-request map in which middleware leave values for
// the stages after them ("Sess": the session record). One per request; not shared.
struct Req {
  http::Request* r = nullptr;
  std::string AppURL;      // "/" + the Host value as sent: "/localhost:3000"; "/" without one
  std::string Path;        // the raw request target: not decoded, query included
  std::string ParentPath;  // Path without its last segment, empty segments dropped
  std::string Pattern;     // the matched route pattern exactly as registered: "/{$}"
  std::map<std::string, tmpl::Value> Ctx;

  // Fills this Req for the request. Never fails.
  void Construct(http::Request& request);

  // The value of the first cookie called name among the Cookie headers. An empty name, or none
  // of that name, fails with "http: named cookie not present".
  errors::Result<std::string> Cookie(std::string_view name) const;

  // The value of the matched pattern's wildcard {name}, unescaped; empty when there is none.
  std::string_view PathValue(std::string_view name) const;

  // The method as sent: "GET", "POST".
  std::string_view Method() const;

  // The first value of the header field name (compared without case), or empty text.
  std::string_view Header(std::string_view name) const;
  // Every value of the header field name, in the order they came.
  std::vector<std::string_view> Headers(std::string_view name) const;

  // The first value of the query parameter name, decoded ("+" is a space, %XX a byte), or
  // empty text; see form::ParseURLEncoded for the rules.
  std::string_view Query(std::string_view name) const;
  // Every value of the query parameter name, in order.
  std::vector<std::string_view> QueryAll(std::string_view name) const;
  // The whole decoded query.
  const form::Values& QueryValues() const;

  // The body, read whole on the first call (later calls give the same text). A body past the
  // body limit fails with "http: request body too large"; the client has then been answered
  // 413 and the connection closes after it, so the handler has only to return.
  errors::Result<std::string_view> Body();
  // True once a body read failed for passing the limit.
  bool BodyTooLarge() const;
  // The limit for reading this request's body; the route's (1 MiB unless set) to begin with.
  std::uint64_t BodyLimit() const;
  // Sets the limit before the body is read: a handler that takes uploads raises it.
  void SetBodyLimit(std::uint64_t bytes);

  // The submitted form, read from the body on the first call: application/x-www-form-urlencoded
  // or multipart/form-data (files in memory up to 64 KiB, above that in a temporary file that
  // is removed when the request ends). A request without a body has an empty form. Fails for
  // another content type, a malformed multipart body, and a body past the limit (as Body).
  errors::Result<const form::Form*> Form();
  // The first value of the form field name; empty text when there is none or the form cannot
  // be read.
  std::string_view FormValue(std::string_view name);

  // The body as a JSON document of any shape. Malformed JSON fails with its position:
  // "invalid JSON at byte 17: invalid character '}' looking for beginning of value".
  errors::Result<tmpl::Value> JSON();
  // The body read into a record (members by exact key, see encoding::Unmarshal); the same
  // failures, and those of a member of the wrong type.
  template <tmpl::IsRecord T>
  errors::Result<> JSON(T& record) {
    auto body = Body();
    if (!body) return std::unexpected(body.error());
    if (auto valid = encoding::ValidateJSON(*body); !valid) return valid;
    return encoding::Unmarshal(*body, record);
  }

  // Connects the request to its response, so that a body past the limit can be answered 413,
  // and sets the body limit. The route wrapper calls it after Construct.
  void Bind(http::ResponseWriter& w, std::uint64_t body_limit);

 private:
  struct State;

  std::string getParentPath() const;
  std::string getPattern() const;
  State& state() const;

  mutable std::shared_ptr<State> state_;
};

}  // namespace vorn
