/*
 * Gives handlers access to an HTTP request, parsing its query, body and form on first use.
 * Construct fills the plain fields and Bind then supplies the writer and the body limit; parsed
 * results live in a State that copies of the Req share. JSON and urlencoded forms are read through
 * Body, while multipart content is fed to its parser piece by piece. Body and form failures are
 * kept too, so asking again gives the same error.
 */
#include "pkg/vorn/request.hpp"

#include <optional>

#include "pkg/form/media_type.hpp"
#include "pkg/form/multipart.hpp"
#include "pkg/http/cookie.hpp"
#include "pkg/vorn/body.hpp"
#include "pkg/vorn/router.hpp"

namespace vorn {

// What the handler API learns about the request as it goes, shared by copies of the Req.
struct Req::State {
  // Null until Bind; a body past the limit then still fails, but no 413 is written.
  http::ResponseWriter* w = nullptr;
  std::uint64_t body_limit = kDefaultBodyLimit;
  std::optional<form::Values> query;
  bool body_read = false;
  bool too_large = false;
  std::optional<errors::Error> body_failure;
  // Body() returns views into this string, so they are valid only while the State lives.
  std::string body;
  std::optional<form::Form> form;
  std::optional<errors::Error> form_failure;
};

void Req::Construct(http::Request& request) {
  r = &request;
  AppURL = "/" + request.host;
  Path = request.target;
  // ParentPath is computed from Path and Pattern from r, so both must be assigned before these two
  // lines.
  ParentPath = getParentPath();
  Pattern = getPattern();
  Ctx.clear();
  // This drops any earlier writer and limit, which is why Bind has to follow Construct.
  state_.reset();
}

// Creates the State on first use, which const accessors may do because state_ is mutable. A Req
// copied before that moment shares nothing with the original: each then makes its own State.
Req::State& Req::state() const {
  if (!state_) state_ = std::make_shared<State>();
  return *state_;
}

void Req::Bind(http::ResponseWriter& w, std::uint64_t body_limit) {
  state().w = &w;
  state().body_limit = body_limit;
}

errors::Result<std::string> Req::Cookie(std::string_view name) const {
  auto cookie = http::RequestCookie(*r, name);
  if (!cookie) return std::unexpected(cookie.error());
  return std::move(cookie->value);
}

std::string_view Req::PathValue(std::string_view name) const {
  return r->PathValue(name);
}

std::string_view Req::Method() const {
  return r->method;
}

std::string_view Req::Header(std::string_view name) const {
  return r->header.Get(name);
}

std::vector<std::string_view> Req::Headers(std::string_view name) const {
  return r->header.Values(name);
}

const form::Values& Req::QueryValues() const {
  State& s = state();
  if (!s.query) s.query = form::ParseURLEncoded(r->raw_query);
  return *s.query;
}

std::string_view Req::Query(std::string_view name) const {
  return QueryValues().Get(name);
}

std::vector<std::string_view> Req::QueryAll(std::string_view name) const {
  return QueryValues().All(name);
}

std::uint64_t Req::BodyLimit() const {
  return state().body_limit;
}

void Req::SetBodyLimit(std::uint64_t bytes) {
  state().body_limit = bytes;
}

bool Req::BodyTooLarge() const {
  // Looks at state_ directly, so merely asking does not allocate a State.
  return state_ && state_->too_large;
}

namespace {

// Reads the body through read; a body past the limit is answered 413 here.
errors::Result<> ReadLimited(http::Request& request, std::uint64_t limit, http::ResponseWriter* w,
                             bool& too_large,
                             const std::function<errors::Result<>(std::string_view)>& piece) {
  auto read = ReadBodyPieces(request, limit, piece);
  // The limit is recognised by its message text, so kBodyTooLarge must stay exactly what
  // ReadBodyPieces reports. Other failures are returned without an answer being written here.
  if (!read && read.error().message == kBodyTooLarge) {
    too_large = true;
    if (w != nullptr) RefuseTooLarge(*w);
  }
  return read;
}

bool IsMediaType(std::string_view content_type, std::string_view type) {
  auto media = form::ParseMediaType(content_type);
  return media && media->type == type;
}

}  // namespace

errors::Result<std::string_view> Req::Body() {
  State& s = state();
  if (!s.body_read) {
    // Set before reading, so a failed read is not tried again; later calls go straight to the
    // stored failure or text.
    s.body_read = true;
    auto read = ReadLimited(*r, s.body_limit, s.w, s.too_large, [&](std::string_view piece) {
      s.body.append(piece);
      return errors::Result<>();
    });
    if (!read) {
      s.body_failure = read.error();
      // Swapping with an empty string discards the partial text and gives up its buffer, which
      // clear() would normally keep.
      std::string().swap(s.body);
    }
  }
  if (s.body_failure) return std::unexpected(*s.body_failure);
  return std::string_view(s.body);
}

errors::Result<const form::Form*> Req::Form() {
  State& s = state();
  if (s.form) return &*s.form;
  if (s.form_failure) return std::unexpected(*s.form_failure);

  std::string_view content_type = r->header.Get("Content-Type");
  form::Form parsed;
  if (IsMediaType(content_type, "multipart/form-data")) {
    auto boundary = form::FormDataBoundary(content_type);
    if (!boundary) {
      s.form_failure = boundary.error();
      return std::unexpected(*s.form_failure);
    }
    form::FormReader reader;
    form::MultipartParser parser(*boundary, reader);
    auto read = ReadLimited(*r, s.body_limit, s.w, s.too_large,
                            [&](std::string_view piece) { return parser.Feed(piece); });
    // Finish is asked only when every piece was read and accepted; its own failure then takes the
    // same path as a read failure.
    if (read) read = parser.Finish();
    if (!read) {
      s.form_failure = read.error();
      return std::unexpected(*s.form_failure);
    }
    parsed = reader.Take();
  } else {
    auto body = Body();
    if (!body) {
      s.form_failure = body.error();
      return std::unexpected(*s.form_failure);
    }
    // An empty body passes whatever its type and yields a form without fields. A non-empty one
    // must be urlencoded, so a JSON body fails here.
    if (!body->empty() && !IsMediaType(content_type, "application/x-www-form-urlencoded")) {
      s.form_failure =
          errors::Error{"form: unsupported Content-Type \"" + std::string(content_type) + "\""};
      return std::unexpected(*s.form_failure);
    }
    parsed.fields = form::ParseURLEncoded(*body);
  }
  s.form = std::move(parsed);
  return &*s.form;
}

std::string_view Req::FormValue(std::string_view name) {
  auto submitted = Form();
  // Every failure turns into empty text; call Form to tell an unreadable form from a missing
  // field.
  if (!submitted) return {};
  return (*submitted)->Value(name);
}

errors::Result<tmpl::Value> Req::JSON() {
  auto body = Body();
  if (!body) return std::unexpected(body.error());
  return encoding::ParseJSONValue(*body);
}

// Every segment but the last, each behind one "/", empty ones skipped: "/a//b/c" -> "/a/b".
// A "/" in the query counts like any other.
std::string Req::getParentPath() const {
  std::string parent;
  std::string_view rest = Path;
  for (std::size_t slash = rest.find('/'); slash != std::string_view::npos;
       slash = rest.find('/')) {
    std::string_view segment = rest.substr(0, slash);
    if (!segment.empty()) {
      parent += '/';
      parent += segment;
    }
    // What follows the last "/" never reaches the loop body and is thereby dropped: "/a/b/" gives
    // "/a/b", while "/a" gives empty text.
    rest.remove_prefix(slash + 1);
  }
  return parent;
}

// The router has already selected the pattern when it hands the request to a route; a request
// that did not come through the router is asked about now.
std::string Req::getPattern() const {
  // Selecting through Router() needs InitRouter to have run, even for a handler served without the
  // process-wide router, unless the request already carries a pattern.
  if (!r->pattern.empty()) return r->pattern;
  return Router().Select(*r).pattern;
}

}  // namespace vorn
