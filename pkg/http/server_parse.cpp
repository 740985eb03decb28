#include "pkg/http/server_parse.hpp"

#include <array>
#include <vector>

#include "pkg/http/header.hpp"

namespace http {

namespace {

// Bytes a Host header (or an absolute-form authority) may hold: the characters of a
// reg-name, an IP literal and a port.
constexpr auto kHostTable = AlnumAnd("-._~!$&'()*+,;=:[]%@");

HeadResult Refuse(int status, std::string reason) {
  HeadResult r;
  r.error = HeadError{status, std::move(reason)};
  return r;
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = Lower(c);
  return out;
}

// Splits a comma-separated header list into its non-empty trimmed elements.
void SplitList(std::string_view value, std::vector<std::string>& out) {
  while (!value.empty()) {
    size_t comma = value.find(',');
    std::string_view item = TrimBlanks(value.substr(0, comma));
    if (!item.empty()) out.push_back(ToLower(item));
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
}

bool ValidHost(std::string_view host) {
  for (char c : host) {
    if (!IsTokenByte(static_cast<unsigned char>(c)) && !kHostTable[static_cast<unsigned char>(c)]) {
      return false;
    }
  }
  return true;
}

// Every "%" in an escaped path must start a two-digit hex escape.
bool ValidEscapes(std::string_view path) {
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') continue;
    if (i + 2 >= path.size()) return false;
    if (!IsHex(path[i + 1]) || !IsHex(path[i + 2])) return false;
    i += 2;
  }
  return true;
}

// Request-target bytes: printable ASCII without blanks.
bool ValidTargetBytes(std::string_view target) {
  for (char c : target) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f) return false;
  }
  return true;
}

// A request-header value: field-content without control bytes (tab allowed).
bool ValidRequestValue(std::string_view value) {
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t') || u == 0x7f) return false;
  }
  return true;
}

void SplitPathAndQuery(std::string_view rest, Request& r) {
  size_t question = rest.find('?');
  r.path = std::string(rest.substr(0, question));
  if (question != std::string_view::npos) r.raw_query = std::string(rest.substr(question + 1));
}

// Fills path, raw_query and (for absolute-form) host from the request target. False when the
// target has none of the forms a server accepts.
bool ReadTarget(std::string_view target, Request& r, std::string& authority, bool& absolute) {
  absolute = false;
  if (target.front() == '/') {
    SplitPathAndQuery(target, r);
    return true;
  }
  if (target == "*") {
    if (r.method != "OPTIONS") return false;
    r.path = "*";
    return true;
  }
  size_t scheme_end = target.find("://");
  if (scheme_end == std::string_view::npos) return false;
  std::string scheme = ToLower(target.substr(0, scheme_end));
  if (scheme != "http" && scheme != "https") return false;
  std::string_view rest = target.substr(scheme_end + 3);
  size_t authority_end = rest.find_first_of("/?");
  authority = std::string(rest.substr(0, authority_end));
  if (authority.empty() || !ValidHost(authority)) return false;
  absolute = true;
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  if (rest.empty() || rest.front() == '?') {
    r.path = "/";
    if (!rest.empty()) r.raw_query = std::string(rest.substr(1));
  } else {
    SplitPathAndQuery(rest, r);
  }
  return true;
}

// "HTTP/1.1" and "HTTP/1.0"; other 1.x minors are read as 1.1. Returns 0 when fine, else the
// status to answer.
int ReadVersion(std::string_view version, Request& r) {
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' ||
      version[5] < '0' || version[5] > '9' || version[7] < '0' || version[7] > '9') {
    return 400;
  }
  if (version[5] != '1') return 505;
  r.version_major = 1;
  r.version_minor = version[7] == '0' ? 0 : 1;
  return 0;
}

// The lines of a head: each without its line end.
std::vector<std::string_view> SplitLines(std::string_view head) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < head.size()) {
    size_t nl = head.find('\n', pos);
    if (nl == std::string_view::npos) nl = head.size();
    std::string_view line = head.substr(pos, nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    pos = nl + 1;
  }
  while (!lines.empty() && lines.back().empty())
    lines.pop_back();
  return lines;
}

bool ReadContentLength(const Request& r, std::uint64_t& length, bool& present) {
  auto values = r.header.Values("Content-Length");
  present = !values.empty();
  if (!present) return true;
  for (auto v : values) {
    std::string_view value = TrimBlanks(v);
    if (value.empty() || value.size() > 19) return false;
    std::uint64_t n = 0;
    for (char c : value) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v != values.front() && n != length) return false;
    length = n;
  }
  return true;
}

bool KnownCoding(std::string_view coding) {
  return coding == "chunked" || coding == "gzip" || coding == "x-gzip" || coding == "deflate" ||
         coding == "compress" || coding == "x-compress";
}

// Decides the body framing from Content-Length and Transfer-Encoding.
HeadResult ReadFraming(RequestHead& h) {
  const Request& r = h.request;
  std::uint64_t length = 0;
  bool has_length = false;
  if (!ReadContentLength(r, length, has_length)) return Refuse(400, "invalid Content-Length");
  auto te_values = r.header.Values("Transfer-Encoding");
  if (!te_values.empty()) {
    if (has_length) return Refuse(400, "both Content-Length and Transfer-Encoding");
    std::vector<std::string> codings;
    for (auto v : te_values)
      SplitList(v, codings);
    if (codings.empty()) return Refuse(400, "empty Transfer-Encoding");
    for (const auto& c : codings) {
      if (!KnownCoding(c)) return Refuse(501, "unsupported transfer encoding");
    }
    int chunked_count = 0;
    for (const auto& c : codings)
      chunked_count += c == "chunked" ? 1 : 0;
    if (codings.back() != "chunked" || chunked_count != 1) {
      return Refuse(400, "Transfer-Encoding does not end in chunked");
    }
    // Codings under the chunked framing would need decoding that this server does not do.
    if (codings.size() > 1) return Refuse(501, "unsupported transfer encoding");
    h.framing = BodyFraming::kChunked;
    // An HTTP/1.0 message with Transfer-Encoding has unreliable framing: answer, then close.
    if (r.version_minor == 0) h.keep_alive = false;
    return HeadResult{true, {}, {}};
  }
  if (has_length && length > 0) {
    h.framing = BodyFraming::kLength;
    h.content_length = length;
  }
  return HeadResult{true, {}, {}};
}

void ReadConnection(RequestHead& h) {
  std::vector<std::string> tokens;
  for (auto v : h.request.header.Values("Connection"))
    SplitList(v, tokens);
  bool close = false;
  bool keep_alive = false;
  for (const auto& t : tokens) {
    close = close || t == "close";
    keep_alive = keep_alive || t == "keep-alive";
  }
  if (h.request.version_minor == 0) {
    h.keep_alive = h.keep_alive && keep_alive && !close;
  } else {
    h.keep_alive = h.keep_alive && !close;
  }
}

}  // namespace

bool IsValidHeaderValue(std::string_view text) {
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

std::size_t FindHeadEnd(std::string_view bytes, std::size_t& from) {
  size_t pos = from;
  for (;;) {
    size_t nl = bytes.find('\n', pos);
    if (nl == std::string_view::npos) {
      // Resume at the start of the unfinished line, so a line end split across reads is seen.
      from = pos;
      return std::string_view::npos;
    }
    // An empty line ("\n" or "\r\n") ends the head; the request line itself is never empty
    // here because leading empty lines were removed.
    size_t line_start = pos;
    pos = nl + 1;
    if (line_start > 0 &&
        (nl == line_start || (nl == line_start + 1 && bytes[line_start] == '\r'))) {
      from = pos;
      return pos;
    }
  }
}

HeadResult ParseRequestHead(std::string_view head) {
  // A CR is only allowed right before LF: a bare CR is a classic way to make two parsers
  // disagree about where a line ends.
  for (size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '\r' && (i + 1 == head.size() || head[i + 1] != '\n')) {
      return Refuse(400, "bare CR in request head");
    }
    if (head[i] == '\0') return Refuse(400, "NUL in request head");
  }
  auto lines = SplitLines(head);
  if (lines.empty()) return Refuse(400, "empty request");

  HeadResult result;
  RequestHead& h = result.head;
  Request& r = h.request;

  std::string_view line = lines[0];
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return Refuse(400, "malformed request line");
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  if (!IsToken(method)) return Refuse(400, "invalid method");
  if (target.empty() || !ValidTargetBytes(target)) return Refuse(400, "invalid request target");
  if (int status = ReadVersion(version, r); status != 0) {
    return Refuse(status, status == 505 ? "unsupported HTTP version" : "malformed HTTP version");
  }
  r.method = std::string(method);
  r.target = std::string(target);
  std::string authority;
  bool absolute = false;
  if (!ReadTarget(target, r, authority, absolute)) return Refuse(400, "invalid request target");
  if (r.path != "*" && !ValidEscapes(r.path)) return Refuse(400, "invalid escape in path");

  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view field = lines[i];
    if (field.front() == ' ' || field.front() == '\t') {
      return Refuse(400, "obsolete line folding");
    }
    size_t colon = field.find(':');
    if (colon == std::string_view::npos) return Refuse(400, "malformed header line");
    std::string_view name = field.substr(0, colon);
    if (!IsToken(name)) return Refuse(400, "invalid header name");
    std::string_view value = TrimBlanks(field.substr(colon + 1));
    if (!ValidRequestValue(value)) return Refuse(400, "invalid header value");
    r.header.Add(name, value);
  }

  auto hosts = r.header.Values("Host");
  if (hosts.size() > 1) return Refuse(400, "more than one Host header");
  if (r.version_minor == 1 && hosts.empty()) return Refuse(400, "missing Host header");
  if (!hosts.empty() && !ValidHost(hosts.front())) return Refuse(400, "invalid Host header");
  // An absolute-form target names the authority; it wins over the Host header.
  r.host = absolute ? authority : (hosts.empty() ? std::string() : std::string(hosts.front()));

  if (HeadResult framing = ReadFraming(h); !framing.ok) return framing;
  ReadConnection(h);

  auto expect = r.header.Values("Expect");
  if (!expect.empty()) {
    if (expect.size() != 1 || !EqualFold(TrimBlanks(expect.front()), "100-continue")) {
      return Refuse(417, "unsupported expectation");
    }
    // HTTP/1.0 clients do not know interim responses.
    h.expect_continue = r.version_minor == 1;
  }
  result.ok = true;
  return result;
}

ChunkedDecoder::Status ChunkedDecoder::Feed(std::string_view input, std::string& body,
                                            std::size_t& consumed) {
  constexpr size_t kMaxLine = 4096;
  consumed = 0;
  // Every line of the framing ends in CRLF. A bare LF is refused: a peer that reads it as a
  // line end would see another body, and the bytes after it as another request.
  auto take_line = [&](std::string_view& line) -> int {  // 1: got line, 0: need more, -1: bad
    size_t nl = input.find('\n', consumed);
    if (nl == std::string_view::npos) return input.size() - consumed > kMaxLine ? -1 : 0;
    line = input.substr(consumed, nl - consumed);
    if (line.empty() || line.back() != '\r') return -1;
    line.remove_suffix(1);
    if (line.size() > kMaxLine) return -1;
    for (char c : line) {
      if (c == '\r' || c == '\0') return -1;
    }
    overhead_ += nl + 1 - consumed;
    consumed = nl + 1;
    return 1;
  };
  for (;;) {
    std::string_view line;
    switch (state_) {
      case State::kSize: {
        int got = take_line(line);
        if (got <= 0) return got < 0 ? Status::kError : Status::kMore;
        std::string_view digits = line.substr(0, line.find(';'));
        digits = TrimBlanks(digits);
        if (digits.empty() || digits.size() > 15) return Status::kError;
        std::uint64_t size = 0;
        for (char c : digits) {
          if (!IsHex(c)) return Status::kError;
          size = size * 16 + static_cast<std::uint64_t>(HexValue(c));
        }
        remaining_ = size;
        state_ = size == 0 ? State::kTrailer : State::kData;
        break;
      }
      case State::kData: {
        size_t available = input.size() - consumed;
        if (available == 0) return Status::kMore;
        size_t n = static_cast<size_t>(std::min<std::uint64_t>(remaining_, available));
        body.append(input.substr(consumed, n));
        consumed += n;
        remaining_ -= n;
        if (remaining_ == 0) state_ = State::kDataEnd;
        break;
      }
      case State::kDataEnd: {
        int got = take_line(line);
        if (got <= 0) return got < 0 ? Status::kError : Status::kMore;
        if (!line.empty()) return Status::kError;
        state_ = State::kSize;
        break;
      }
      case State::kTrailer: {
        int got = take_line(line);
        if (got <= 0) return got < 0 ? Status::kError : Status::kMore;
        if (line.empty()) {
          state_ = State::kDone;
          return Status::kDone;
        }
        if (line.front() == ' ' || line.front() == '\t' || line.find(':') == 0 ||
            line.find(':') == std::string_view::npos) {
          return Status::kError;
        }
        break;
      }
      case State::kDone:
        return Status::kDone;
    }
  }
}

}  // namespace http
