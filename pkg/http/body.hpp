#pragma once

// A request body, read when the handler asks for it. Nothing of a body is read before the
// handler's first read: a request refused by routing or permissions is answered without its
// body, and a client that sent "Expect: 100-continue" gets "100 Continue" only then.
//
//   // in a handler
//   r.body.SetLimit(1 << 20);                 // this request's limit (never above the server's)
//   auto text = r.body.ReadAll();             // the whole body, or a failure
//   if (!text) {
//     if (r.body.TooLarge()) ...              // answered 413 by the server unless the handler
//     return;                                 // answers; the connection then closes
//   }
//
//   char piece[64 << 10];                     // or in pieces, for a body that goes to disk
//   for (;;) {
//     auto n = r.body.Read(piece);            // 0 at the end of the body
//     if (!n) return;                         // failed: too large, malformed, client gone
//     if (*n == 0) break;
//     ...
//   }
//
// A read waits for the client on the calling thread. A handler that runs on an event loop's
// thread gives that loop to another thread first, so the loop's other connections never wait
// for one slow body.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pkg/errors/error.hpp"

namespace http {

// The message of a read that passed the body's limit.
inline constexpr std::string_view kBodyTooLarge = "http: request body too large";
// The message of a read refused because bodies being read hold all the memory allowed.
inline constexpr std::string_view kBodyMemoryExhausted =
    "http: too many request bodies being read at once";

// Where a body's bytes come from: the server's connection, or bytes in memory.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // Up to into.size() bytes of the body; 0 at its end. Blocks until some arrive.
  virtual errors::Result<std::size_t> Read(std::span<char> into) = 0;
  // Called once when a read passed the limit or memory ran out: the server answers 413 or 503
  // unless the handler answers, and closes the connection.
  virtual void Refused(std::string_view why) = 0;
  // Accounts for bytes of a body collected in memory but not handed over yet, against a bound
  // shared by every connection. False (nothing held) when the bound would be passed.
  virtual bool Hold(std::size_t bytes) = 0;
  virtual void Unhold(std::size_t bytes) = 0;
};

class RequestBody {
 public:
  static constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

  // No body.
  RequestBody() = default;
  // A body held in memory (tests, requests built by hand).
  RequestBody(std::string text);  // NOLINT(google-explicit-constructor): r.body = "text"
  // A body that the source delivers; length is the declared length when there is one; reads
  // never go past hard_limit, whatever SetLimit says.
  RequestBody(std::shared_ptr<BodySource> source, std::optional<std::uint64_t> length,
              std::uint64_t hard_limit);

  // Reads the next bytes of the body into into; 0 at the end. Fails when the body passes the
  // limit (kBodyTooLarge, TooLarge() is then true), when its framing is malformed, when the
  // client stops sending for the idle timeout or leaves.
  errors::Result<std::size_t> Read(std::span<char> into);
  // Reads the rest of the body whole. Fails as Read does, and when the bodies being read by
  // all connections together hold the memory allowed (kBodyMemoryExhausted).
  errors::Result<std::string> ReadAll();

  // The most bytes this body may have; reads past it fail. Kept at or below the hard limit.
  // A declared length above the limit fails at the first read, before anything is read.
  void SetLimit(std::uint64_t limit);
  std::uint64_t Limit() const { return limit_; }

  // The declared length (Content-Length), when there is one. Unknown for chunked bodies.
  std::optional<std::uint64_t> Length() const { return length_; }
  // True when the request has a body (a declared length above 0, or chunked).
  bool Present() const;
  // Bytes handed to the handler so far.
  std::uint64_t BytesRead() const { return read_; }
  // True once a read reached the end of the body.
  bool Finished() const { return finished_; }
  // True once a read failed for passing the limit.
  bool TooLarge() const { return too_large_; }

 private:
  errors::Result<std::size_t> ReadFromSource(std::span<char> into);
  errors::Result<std::size_t> Refuse(std::string_view why);

  std::shared_ptr<BodySource> source_;
  std::optional<std::string> text_;  // a body held in memory
  std::optional<std::uint64_t> length_;
  std::uint64_t hard_limit_ = kNoLimit;
  std::uint64_t limit_ = kNoLimit;
  std::uint64_t read_ = 0;
  bool finished_ = false;
  bool too_large_ = false;
};

}  // namespace http
