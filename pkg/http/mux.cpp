#include "pkg/http/mux.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <unordered_map>

#include "pkg/ascii/ascii.hpp"
#include "pkg/http/error_reply.hpp"
#include "pkg/http/path.hpp"
#include "pkg/http/pattern.hpp"
#include "pkg/http/redirect.hpp"

namespace http {

struct Mux::Route {
  Pattern pattern;
  Handler handler;
  std::vector<std::string> wildcard_names;  // in path order, unnamed subtree wildcards left out
};

namespace {

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Children by key. Most nodes have a handful, where comparing a few strings beats hashing;
// past kLinearLimit a hash index takes over.
template <typename Node>
class ChildMap {
 public:
  Node* Find(std::string_view key) const {
    if (!index_.empty()) {
      auto it = index_.find(key);
      return it == index_.end() ? nullptr : it->second;
    }
    for (const auto& [k, child] : entries_) {
      if (k == key) return child.get();
    }
    return nullptr;
  }

  Node* Add(std::string_view key) {
    if (Node* existing = Find(key)) return existing;
    entries_.emplace_back(std::string(key), std::make_unique<Node>());
    if (entries_.size() > kLinearLimit) {
      index_.clear();
      for (const auto& [k, child] : entries_)
        index_.emplace(k, child.get());
    }
    return entries_.back().second.get();
  }

  const auto& Entries() const { return entries_; }

 private:
  static constexpr size_t kLinearLimit = 8;
  std::vector<std::pair<std::string, std::unique_ptr<Node>>> entries_;
  std::unordered_map<std::string, Node*, StringHash, std::equal_to<>> index_;
};

// A path segment of the request, unescaped only when it holds an escape.
struct RequestSegment {
  std::string_view text;
  std::string storage;
};

// The first segment of a cleaned path and what follows it: "/a/b" → "a", "/b"; "/" → "/", "".
// The lone "/" stands for the empty segment after a trailing slash.
std::string_view FirstSegment(std::string_view path, RequestSegment& seg) {
  if (path == "/") {
    seg.text = "/";
    return {};
  }
  path.remove_prefix(1);
  size_t end = path.find('/');
  if (end == std::string_view::npos) end = path.size();
  std::string_view raw = path.substr(0, end);
  seg.text = raw;
  if (raw.find('%') != std::string_view::npos) {
    if (auto unescaped = PathUnescape(raw)) {
      seg.storage = std::move(*unescaped);
      seg.text = seg.storage;
    }
  }
  return path.substr(end);
}

std::string UnescapeOrKeep(std::string_view text) {
  auto unescaped = PathUnescape(text);
  return unescaped ? std::move(*unescaped) : std::string(text);
}

// The Location of a redirect to path, the request's query kept. A backslash is written as
// %5C: browsers read a backslash in a path as "/", so "/\evil.com" would send them to the
// host evil.com.
std::string WithQuery(std::string_view path, const Request& req) {
  std::string location;
  location.reserve(path.size() + 1 + req.raw_query.size());
  for (char c : path) {
    if (c == '\\') {
      location += "%5C";
    } else {
      location += c;
    }
  }
  if (!req.raw_query.empty()) location += "?" + req.raw_query;
  return location;
}

}  // namespace

// The routing tree: host, then method, then one level per path segment. The host and method
// levels key "" for "any". At a path level, literal children are tried before the single
// wildcard, and that before the multi wildcard; registration refuses conflicting patterns, so
// the first leaf found this way is the most specific pattern.
struct Mux::Node {
  const Route* route = nullptr;
  ChildMap<Node> children;
  std::unique_ptr<Node> wildcard;
  std::unique_ptr<Node> multi;

  const Node* Child(std::string_view key) const { return children.Find(key); }
  Node* AddChild(std::string_view key) { return children.Add(key); }

  void Add(const Route* r) {
    Node* n = AddChild(r->pattern.host)->AddChild(r->pattern.method);
    for (const Segment& seg : r->pattern.segments) {
      std::unique_ptr<Node>* slot = nullptr;
      if (seg.multi) {
        slot = &n->multi;
      } else if (seg.wild) {
        slot = &n->wildcard;
      } else {
        n = n->AddChild(seg.text);
        continue;
      }
      if (!*slot) *slot = std::make_unique<Node>();
      n = slot->get();
    }
    n->route = r;
  }

  // Matches the rest of a cleaned path below this node, collecting wildcard values.
  const Route* MatchPath(std::string_view path, std::vector<std::string>& values) const {
    if (path.empty()) return route;
    RequestSegment seg;
    std::string_view rest = FirstSegment(path, seg);
    size_t mark = values.size();
    if (const Node* c = Child(seg.text)) {
      if (const Route* r = c->MatchPath(rest, values)) return r;
      values.resize(mark);
    }
    // A single wildcard never matches the empty segment after a trailing slash.
    if (wildcard && seg.text != "/") {
      values.emplace_back(seg.text);
      if (const Route* r = wildcard->MatchPath(rest, values)) return r;
      values.resize(mark);
    }
    if (multi && multi->route) {
      if (!multi->route->pattern.LastSegment().text.empty()) {
        values.push_back(UnescapeOrKeep(path.substr(1)));
      }
      return multi->route;
    }
    return nullptr;
  }

  const Route* MatchMethodAndPath(std::string_view method, std::string_view path,
                                  std::vector<std::string>& values) const {
    if (const Node* m = Child(method)) {
      if (const Route* r = m->MatchPath(path, values)) return r;
      values.clear();
    }
    if (method == "HEAD") {
      if (const Node* m = Child("GET")) {
        if (const Route* r = m->MatchPath(path, values)) return r;
        values.clear();
      }
    }
    if (const Node* m = Child("")) return m->MatchPath(path, values);
    return nullptr;
  }

  const Route* Match(std::string_view host, std::string_view method, std::string_view path,
                     std::vector<std::string>& values) const {
    if (!host.empty()) {
      if (const Node* h = Child(host)) {
        if (const Route* r = h->MatchMethodAndPath(method, path, values)) return r;
        values.clear();
      }
    }
    if (const Node* h = Child("")) return h->MatchMethodAndPath(method, path, values);
    return nullptr;
  }

  // The methods of method-specific patterns under this host node that match path.
  void MatchingMethods(std::string_view path, std::set<std::string>& methods) const {
    std::vector<std::string> values;
    for (const auto& [method, child] : children.Entries()) {
      if (method.empty()) continue;
      values.clear();
      if (child->MatchPath(path, values)) methods.insert(method);
    }
  }
};

namespace {

// A match is exact when a trailing multi wildcard took nothing: "/a/" for "/a/" but not
// "/a/b"; "/a/{$}" and "/a/{x...}" for "/a/".
size_t CountSlashes(std::string_view path) {
  return static_cast<size_t>(std::ranges::count(path, '/'));
}

bool ExactMatch(const Pattern& p, std::string_view path) {
  if (!p.LastSegment().multi) return true;
  if (!path.empty() && path.back() != '/') return false;
  return p.segments.size() == CountSlashes(path);
}

}  // namespace

Mux::Mux() : root_(std::make_unique<Node>()) {}
Mux::~Mux() = default;
Mux::Mux(Mux&&) noexcept = default;
Mux& Mux::operator=(Mux&&) noexcept = default;

errors::Result<> Mux::Handle(std::string_view pattern, Handler handler) {
  if (frozen_) {
    return errors::Fail("http: cannot register " + std::string(pattern) +
                        ": registrations are closed once serving started");
  }
  if (pattern.empty()) return errors::Fail("http: invalid pattern");
  if (!handler) return errors::Fail("http: nil handler");
  auto parsed = ParsePattern(pattern);
  if (!parsed) return std::unexpected(parsed.error());
  for (const auto& existing : routes_) {
    if (ConflictsWith(*parsed, existing->pattern)) {
      return errors::Fail("pattern \"" + parsed->text + "\" conflicts with pattern \"" +
                          existing->pattern.text +
                          "\": " + DescribeConflict(*parsed, existing->pattern));
    }
  }
  auto route = std::make_unique<Route>();
  route->pattern = std::move(*parsed);
  route->handler = std::move(handler);
  for (const Segment& seg : route->pattern.segments) {
    if (seg.wild && !seg.text.empty()) route->wildcard_names.push_back(seg.text);
  }
  const Segment& last = route->pattern.LastSegment();
  if (last.multi || last.text == "/") {
    longest_slash_pattern_ = std::max(longest_slash_pattern_, route->pattern.segments.size());
  }
  root_->Add(route.get());
  routes_.push_back(std::move(route));
  return {};
}

Selection Mux::Select(const Request& req) const {
  Selection out;
  if (req.path == "*") {
    out.answer = Selection::Answer::kBadRequest;
    out.status = 400;
    return out;
  }
  std::string host = ascii::Lower(StripHostPort(req.host));
  std::string path = CleanPath(req.path);
  int redirect_status = req.method == "GET" || req.method == "HEAD" ? 301 : 308;

  std::vector<std::string> values;
  const Route* route = root_->Match(host, req.method, path, values);
  auto exact = [](const Route* r, std::string_view p) { return r && ExactMatch(r->pattern, p); };
  // "/tree" with only "/tree/" registered: send the client to the subtree.
  if (!exact(route, path) && !path.ends_with('/') &&
      CountSlashes(path) + 1 <= longest_slash_pattern_) {
    std::string with_slash = path + "/";
    std::vector<std::string> ignored;
    if (exact(root_->Match(host, req.method, with_slash, ignored), with_slash)) {
      out.answer = Selection::Answer::kRedirect;
      out.status = redirect_status;
      out.location = WithQuery(with_slash, req);
      return out;
    }
  }
  if (path != req.path) {
    out.answer = Selection::Answer::kRedirect;
    out.status = redirect_status;
    out.location = WithQuery(path, req);
    return out;
  }
  if (!route) {
    std::set<std::string> methods;
    auto collect = [&](const Node* host_node) {
      if (!host_node) return;
      host_node->MatchingMethods(path, methods);
      if (!path.ends_with('/')) host_node->MatchingMethods(path + "/", methods);
    };
    if (!host.empty()) collect(root_->Child(host));
    collect(root_->Child(""));
    if (methods.contains("GET")) methods.insert("HEAD");
    if (methods.empty()) return out;  // 404
    out.answer = Selection::Answer::kMethodNotAllowed;
    out.status = 405;
    for (const std::string& m : methods) {
      if (!out.allow.empty()) out.allow += ", ";
      out.allow += m;
    }
    return out;
  }
  out.answer = Selection::Answer::kHandler;
  out.status = 0;
  out.pattern = route->pattern.text;
  out.handler = &route->handler;
  for (size_t i = 0; i < values.size() && i < route->wildcard_names.size(); ++i) {
    out.path_values.emplace_back(route->wildcard_names[i], std::move(values[i]));
  }
  return out;
}

void Mux::ServeHTTP(ResponseWriter& w, Request& req) const {
  Serve(w, req, Select(req));
}

void Mux::Serve(ResponseWriter& w, Request& req, Selection s) const {
  switch (s.answer) {
    case Selection::Answer::kHandler:
      req.pattern = std::move(s.pattern);
      req.path_values = std::move(s.path_values);
      (*s.handler)(w, req);
      return;
    case Selection::Answer::kRedirect:
      Redirect(w, req, s.location, s.status);
      return;
    case Selection::Answer::kMethodNotAllowed:
      w.header().Set("Allow", s.allow);
      Error(w, "Method Not Allowed", 405);
      return;
    case Selection::Answer::kBadRequest:
      Error(w, "Bad Request", 400);
      return;
    case Selection::Answer::kNotFound:
      NotFound(w);
      return;
  }
}

std::string_view StripHostPort(std::string_view host) {
  if (host.find(':') == std::string_view::npos) return host;
  if (host.starts_with('[')) {
    size_t close = host.find(']');
    if (close == std::string_view::npos || close + 1 >= host.size() || host[close + 1] != ':') {
      return host;
    }
    return host.substr(1, close - 1);
  }
  size_t colon = host.find(':');
  if (host.find(':', colon + 1) != std::string_view::npos) return host;  // bare IPv6
  return host.substr(0, colon);
}

}  // namespace http
