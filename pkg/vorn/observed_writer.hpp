#pragma once

// A ResponseWriter in front of another that sees what goes through it: the status, the body
// bytes, and, when asked to, an error status that an error page is to answer instead (see
// error_pages.hpp). The route wrapper puts one in front of the server's writer so that
// around-middleware learn how a request ended; the server-level access log and metrics use
// another.

#include <cstdint>
#include <memory>
#include <string_view>

#include "pkg/http/handler.hpp"

namespace vorn {

class ObservedWriter final : public http::ResponseWriter {
 public:
  explicit ObservedWriter(http::ResponseWriter& inner) : inner_(inner) {}

  http::Header& header() override { return inner_.header(); }
  void WriteHeader(int status) override;
  void Write(std::string_view bytes) override;
  void WriteFile(std::shared_ptr<http::OpenFile> file, std::uint64_t offset,
                 std::uint64_t length) override;
  int Status() const override;
  // A streamed answer goes through too; while a status is held for its page nothing is sent.
  bool Flush() override;
  bool ClientGone() override { return inner_.ClientGone(); }

  // The status as the client sees it: the one fixed, 200 when only a body was written, 0 while
  // nothing at all was.
  int SentStatus() const;
  std::uint64_t BodyBytes() const { return bytes_; }

  // Error pages: a status for which held(status) says true is not passed on; the body written
  // after it is dropped, and Held() names it, until the page answers through Release.
  void HoldStatuses(bool (*held)(int status)) { held_ = held; }
  int Held() const { return held_status_; }
  // Ends holding: from here on writes go through, and a body written without a status goes
  // out with `status` rather than 200.
  void Release(int status);

 private:
  void FixDefault();

  http::ResponseWriter& inner_;
  std::uint64_t bytes_ = 0;
  bool (*held_)(int) = nullptr;
  int held_status_ = 0;
  int default_status_ = 0;
};

}  // namespace vorn
