#pragma once

#include <functional>
#include <string_view>

#include "pkg/http/header.hpp"
#include "pkg/http/request.hpp"

namespace http {

// What a handler writes its answer to. Status and headers are fixed by the first body byte
// (or by WriteHeader); later changes to them have no effect. The server buffers the body and
// sends it with Content-Length once the handler returns.
class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  // The headers to be sent. Changes after WriteHeader or the first Write are ignored.
  virtual Header& header() = 0;
  // Fixes the status (and the headers). Only the first call counts.
  virtual void WriteHeader(int status) = 0;
  // Appends body bytes; the first call fixes status 200 when none was set.
  virtual void Write(std::string_view bytes) = 0;
  // The status fixed so far, or 0 when nothing was fixed yet.
  virtual int Status() const = 0;
};

using Handler = std::function<void(ResponseWriter&, Request&)>;

}  // namespace http
