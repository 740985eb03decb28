#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "pkg/http/header.hpp"
#include "pkg/http/request.hpp"

namespace http {

// An open file descriptor that closes itself; shared so that a response can keep the file
// open until its bytes have gone out, after the handler has returned.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

  // Notes the file's size and modification time as the answer describes them (from fstat).
  void ExpectUnchanged(std::int64_t size, std::int64_t mtime_sec, std::int64_t mtime_nsec);
  // True when ExpectUnchanged was called and the file's size or modification time differs
  // now, or the file cannot be examined: it was rewritten in place (truncated, then written)
  // since, and its bytes would no longer belong to the answer. A file replaced by rename is
  // not changed: this one is still the old file.
  bool Changed() const;

 private:
  int fd_;
  bool expected_ = false;
  std::int64_t size_ = 0;
  std::int64_t mtime_sec_ = 0;
  std::int64_t mtime_nsec_ = 0;
};

// What a handler writes its answer to. Status and headers are fixed by the first body byte
// (or by WriteHeader); later changes to them have no effect. The server collects the body and
// sends it with Content-Length once the handler returns, unless the handler flushes: the
// answer is then streamed.
//
//   // a streamed answer: each Flush sends what was written since the last one
//   w.header().Set("Content-Type", "text/event-stream");
//   for (int i = 0; i < 10; ++i) {
//     w.Write("data: " + std::to_string(i) + "\n\n");
//     if (!w.Flush()) return;  // the client has gone
//   }
class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  // The headers to be sent. Changes after WriteHeader or the first body byte are ignored.
  virtual Header& header() = 0;
  // Fixes the status (and the headers). Only the first call counts.
  virtual void WriteHeader(int status) = 0;
  // Appends body bytes; the first call fixes status 200 when none was set.
  virtual void Write(std::string_view bytes) = 0;
  // Appends length bytes of file from offset to the body. The server may send them straight
  // from the file (sendfile), so large files are never read into memory whole.
  virtual void WriteFile(std::shared_ptr<OpenFile> file, std::uint64_t offset,
                         std::uint64_t length) = 0;
  // The status fixed so far, or 0 when nothing was fixed yet.
  virtual int Status() const = 0;

  // Sends the status, the headers and the body written so far now, and makes the answer a
  // streamed one: what is written from here on goes out at the next Flush (or once a few
  // tens of KiB are waiting, or when the handler returns), chunked for HTTP/1.1 clients and
  // ended by closing the connection for HTTP/1.0 ones; a HEAD request gets the head alone.
  // Blocks the calling thread until the bytes are sent (a handler on an event loop's thread
  // gives that loop to another thread first). False once the client has gone: later writes
  // are dropped, and the handler may stop. Writers that cannot stream (tests' recorders)
  // keep the body and return true.
  virtual bool Flush() { return true; }
  // True once the client is known to have left: a send failed, or it closed its side of the
  // connection. Cheap: no bytes are sent.
  virtual bool ClientGone() { return false; }
};

using Handler = std::function<void(ResponseWriter&, Request&)>;

}  // namespace http
