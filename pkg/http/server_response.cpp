/*
 * Turns what a handler writes into one HTTP/1.1 answer, either buffered whole or streamed piece by
 * piece. The first write or final status fixes the status and moves the fields aside; the body
 * gathers as memory and file pieces. Without streaming, Finish cleans the fields, measures the
 * body and builds the head in one go. Once Flush starts a stream, the head goes out with what is
 * pending, later writes are sent in batches, and Finish adds only the rest of the body and its
 * end. From then on the abort and client-gone flags decide whether anything more is sent.
 */
#include "pkg/http/server_response.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdio>

#include "pkg/http/server_parse.hpp"
#include "pkg/http/sniff.hpp"
#include "pkg/http/status.hpp"

namespace http {

namespace {

// Bytes of a streamed body that may wait for the next Flush before they are sent anyway.
constexpr std::uint64_t kStreamPiece = 32 << 10;

bool StatusHasNoBody(int status) {
  return (status >= 100 && status < 200) || status == 204 || status == 304;
}

// Sets Connection for the answer; true when the connection ends after it.
bool SetConnection(Header& header, const ResponseContext& context, bool close) {
  close = close || !context.keep_alive;
  // The handler's own wish is read before the field is deleted: a "close" among its values ends
  // the connection even when the request allowed another.
  for (auto v : header.Values("Connection")) {
    if (EqualFold(v, "close")) close = true;
  }
  header.Del("Connection");
  if (close) {
    header.Add("Connection", "close");
  } else if (context.http10) {
    header.Add("Connection", "keep-alive");
  }
  return close;
}

void AppendFields(std::string& out, const Header& header) {
  for (const auto& [name, value] : header.Fields()) {
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  out += "\r\n";
}

BodyPiece Bytes(std::string text) {
  BodyPiece piece;
  piece.bytes = std::move(text);
  return piece;
}

void AppendStatusLine(std::string& out, int status) {
  out += "HTTP/1.1 ";
  char digits[8];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, status);
  out.append(digits, end);
  out += ' ';
  std::string_view text = StatusText(status);
  // A code without a known text still gets a phrase, so 799 would read "HTTP/1.1 799 status code
  // 799".
  if (text.empty()) {
    out += "status code ";
    out.append(digits, end);
  } else {
    out += text;
  }
  out += "\r\n";
}

// Drops the fields that could not be sent safely, with one line each.
void DropInvalidFields(Header& header, const std::function<void(std::string_view)>& log) {
  std::vector<std::string> bad_names;
  for (const auto& [name, value] : header.Fields()) {
    if (!IsToken(name)) {
      if (log) log("http: invalid header field name \"" + OneLine(name) + "\": not sent");
      bad_names.push_back(name);
    } else if (!IsValidHeaderValue(value)) {
      if (log) log("http: invalid value for header field \"" + OneLine(name) + "\": not sent");
      bad_names.push_back(name);
    }
  }
  if (bad_names.empty()) return;
  Header kept;
  for (const auto& [name, value] : header.Fields()) {
    // The fields are filtered one by one rather than deleted by name, so a valid field survives
    // when another of the same name is refused.
    if (IsToken(name) && IsValidHeaderValue(value)) kept.Add(name, value);
  }
  header = std::move(kept);
}

}  // namespace

Header& BufferedResponse::header() {
  // The copy is made once: copying on each call would wipe what the handler changed since the last
  // one.
  if (fixed_ && !copied_back_) {
    header_ = fixed_header_;
    copied_back_ = true;
  }
  return header_;
}

void BufferedResponse::Fix(int status) {
  if (fixed_) return;
  fixed_ = true;
  status_ = status;
  fixed_header_ = std::move(header_);
  header_.Clear();
}

void BufferedResponse::WriteHeader(int status) {
  if (fixed_) return;
  // Interim answers cannot be sent by a buffering writer; the final status is still to come.
  if (status >= 100 && status < 200) return;
  // Anything but a three-digit code, such as 42 or 1000, is answered as 500.
  if (status < 100 || status > 999) status = 500;
  Fix(status);
}

void BufferedResponse::Write(std::string_view bytes) {
  // Even an empty write fixes the status; this does nothing when WriteHeader came first.
  Fix(200);
  if (bytes.empty()) return;
  if (streaming_ && (discard_ || aborted_ || gone_)) return;
  // Consecutive writes grow one memory piece. After a file piece a new one is started, which keeps
  // the body in order.
  if (body_.empty() || body_.back().file) body_.emplace_back();
  body_.back().bytes.append(bytes);
  if (!streaming_) return;
  // Counted only while streaming, as earlier bytes leave with the head. Two writes of 20000 bytes
  // reach 40000, past the 32768 limit, and go out together on the second.
  pending_bytes_ += bytes.size();
  if (pending_bytes_ >= kStreamPiece) SendPending();
}

void BufferedResponse::WriteFile(std::shared_ptr<OpenFile> file, std::uint64_t offset,
                                 std::uint64_t length) {
  Fix(200);
  if (!file || length == 0) return;
  if (streaming_ && (discard_ || aborted_ || gone_)) return;
  BodyPiece piece;
  piece.file = std::move(file);
  piece.offset = offset;
  piece.length = length;
  body_.push_back(std::move(piece));
  if (!streaming_) return;
  pending_bytes_ += length;
  if (pending_bytes_ >= kStreamPiece) SendPending();
}

bool BufferedResponse::Flush() {
  if (stream_ == nullptr) return true;
  if (aborted_ || gone_) return false;
  if (!streaming_) return StartStream();
  return SendPending();
}

// The answer sticks: once the client is known to have left, the stream is not asked again.
bool BufferedResponse::ClientGone() {
  if (!gone_ && stream_ != nullptr && stream_->Gone()) gone_ = true;
  return gone_;
}

bool BufferedResponse::StartStream() {
  Fix(200);
  ResponseContext context = stream_->StreamContext();
  Header& header = fixed_header_;
  DropInvalidFields(header, context.log);
  streaming_ = true;
  // Decided, like chunked_ below, before TakePending runs, since that reads both flags to drop or
  // frame the pieces.
  discard_ = context.head_request || StatusHasNoBody(status_);
  if (StatusHasNoBody(status_)) {
    header.Del("Transfer-Encoding");
    if (status_ != 304) header.Del("Content-Length");
  } else if (!context.head_request) {
    if (!body_.empty() && !header.Has("Content-Type")) {
      header.Set("Content-Type", DetectContentType(SniffBody()));
    }
    // The length is not known yet: chunks tell where the body ends, or (HTTP/1.0) the end of
    // the connection does. A HEAD answer keeps the length the handler declared.
    header.Del("Content-Length");
    header.Del("Transfer-Encoding");
    chunked_ = !context.http10;
    if (chunked_) header.Set("Transfer-Encoding", "chunked");
  }
  if (!header.Has("Date")) header.Set("Date", context.date);
  // A body sent without chunks, as to an HTTP/1.0 client, has only the end of the connection to
  // mark its end, so close is forced. A discarded body needs no such mark.
  stream_close_ = SetConnection(header, context, !discard_ && !chunked_);
  OutgoingResponse out;
  AppendStatusLine(out.head, status_);
  AppendFields(out.head, header);
  out.body = TakePending();
  out.close = stream_close_;
  return Send(std::move(out));
}

bool BufferedResponse::SendPending() {
  if (pending_bytes_ == 0 && body_.empty()) return !ClientGone();
  OutgoingResponse out;
  out.body = TakePending();
  return Send(std::move(out));
}

std::vector<BodyPiece> BufferedResponse::TakePending() {
  std::vector<BodyPiece> pieces = std::move(body_);
  body_.clear();
  pending_bytes_ = 0;
  if (discard_) return {};
  std::uint64_t size = 0;
  for (const auto& piece : pieces)
    size += piece.size();
  // An empty chunk would read as the end of the body, so nothing is framed when there is no data.
  if (!chunked_ || size == 0) return pieces;
  char line[24];
  // The size line covers all pieces together in hex: 300 bytes of text and 212 of a file make one
  // chunk of 512, announced as "200".
  int n = std::snprintf(line, sizeof line, "%llx\r\n", static_cast<unsigned long long>(size));
  std::vector<BodyPiece> framed;
  framed.reserve(pieces.size() + 2);
  framed.push_back(Bytes(std::string(line, static_cast<std::size_t>(n))));
  for (auto& piece : pieces)
    framed.push_back(std::move(piece));
  framed.push_back(Bytes("\r\n"));
  return framed;
}

bool BufferedResponse::Send(OutgoingResponse out) {
  if (gone_) return false;
  // With a discarded body there may be nothing to write, and the caller still learns whether the
  // client is there.
  if (out.head.empty() && out.body.empty()) return !ClientGone();
  if (!stream_->Send(std::move(out))) gone_ = true;
  return !gone_;
}

OutgoingResponse BufferedResponse::FinishStream(const ResponseContext& context) {
  OutgoingResponse out;
  out.close = stream_close_ || !context.keep_alive || aborted_ || gone_;
  // Without the final chunk the client can tell that a chunked body was cut short.
  if (aborted_ || gone_) return out;
  out.body = TakePending();
  // Needs no check of discard_: chunked_ is set only for answers whose body is sent.
  if (chunked_) out.body.push_back(Bytes("0\r\n\r\n"));
  return out;
}

void BufferedResponse::Reset() {
  if (streaming_) {
    aborted_ = true;
    body_.clear();
    pending_bytes_ = 0;
    return;
  }
  header_.Clear();
  fixed_header_.Clear();
  copied_back_ = false;
  fixed_ = false;
  status_ = 0;
  body_.clear();
}

std::string BufferedResponse::SniffBody() const {
  std::string first;
  for (const auto& piece : body_) {
    if (first.size() >= kSniffLength) break;
    size_t want = kSniffLength - first.size();
    if (!piece.file) {
      first.append(piece.bytes.substr(0, want));
      continue;
    }
    size_t n = static_cast<size_t>(std::min<std::uint64_t>(want, piece.length));
    std::string chunk(n, '\0');
    // pread leaves the file's own position alone, so sniffing does not disturb a later read of the
    // same range.
    ssize_t got = ::pread(piece.file->fd(), chunk.data(), n, static_cast<off_t>(piece.offset));
    if (got <= 0) break;
    first.append(chunk, 0, static_cast<size_t>(got));
    // After a short read the next piece would not follow on directly, so sniffing makes do with
    // what it has.
    if (static_cast<size_t>(got) < n) break;
  }
  return first;
}

// Moves the fields and the body out of this object, so it can give the answer only once.
FinishedResponse BufferedResponse::FinishFields(const ResponseContext& context) {
  FinishedResponse out;
  out.status = fixed_ ? status_ : 200;
  Header& header = fixed_ ? fixed_header_ : header_;
  DropInvalidFields(header, context.log);

  std::uint64_t body_size = 0;
  for (const auto& piece : body_)
    body_size += piece.size();

  if (StatusHasNoBody(out.status)) {
    body_.clear();
    header.Del("Transfer-Encoding");
    if (out.status != 304) header.Del("Content-Length");
  } else {
    if (body_size > 0 && !header.Has("Content-Type")) {
      header.Set("Content-Type", DetectContentType(SniffBody()));
    }
    // The body is sent whole with its length: the length a handler declared is replaced by
    // the real one, except for HEAD where no body is written and the declared length speaks
    // for the GET answer.
    header.Del("Transfer-Encoding");
    // For HEAD, a handler that wrote nothing keeps its declared length, say 1234; one that wrote 5
    // bytes gets 5.
    if (!context.head_request || body_size > 0) {
      header.Set("Content-Length", std::to_string(body_size));
    }
  }
  if (!header.Has("Date")) header.Set("Date", context.date);

  out.close = !context.keep_alive;
  for (auto v : header.Values("Connection")) {
    if (EqualFold(v, "close")) out.close = true;
  }
  header.Del("Connection");
  out.header = std::move(header);
  header.Clear();
  if (!context.head_request) out.body = std::move(body_);
  body_.clear();
  return out;
}

OutgoingResponse BufferedResponse::Finish(const ResponseContext& context) {
  if (streaming_) return FinishStream(context);
  FinishedResponse finished = FinishFields(context);
  OutgoingResponse out;
  out.close = SetConnection(finished.header, context, finished.close);

  std::uint64_t body_size = 0;
  for (const auto& piece : finished.body)
    body_size += piece.size();
  // Room for a small file body too, which the server may read in right behind the head.
  std::size_t file_body =
      finished.body.size() == 1 && finished.body[0].file && body_size <= (16 << 10)
          ? static_cast<std::size_t>(body_size)
          : 0;
  // A single file piece of 10 KiB reserves 10496 bytes; larger or mixed bodies reserve just 256.
  out.head.reserve(256 + file_body);
  AppendStatusLine(out.head, finished.status);
  AppendFields(out.head, finished.header);
  out.body = std::move(finished.body);
  return out;
}

// Builds the text directly, with no handler or BufferedResponse involved. The length is taken from
// the finished body: "400 Bad Request" gives 15.
std::string ServerErrorResponse(int status, std::string_view date) {
  std::string body = std::to_string(status) + " " + std::string(StatusText(status));
  std::string out;
  AppendStatusLine(out, status);
  out += "Content-Type: text/plain; charset=utf-8\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Date: ";
  out += date;
  out += "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

}  // namespace http
