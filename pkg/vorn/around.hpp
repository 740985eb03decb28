#pragma once

// Around-middleware: a stage that runs the rest of the request itself, through `next`, and
// sees how it ended. Access logs, timing, request ids and recovery are written this way:
//
//   vorn::AddAroundMiddleware([](vorn::Req& req, vorn::Res res, const vorn::Next& next) {
//     res.Header("X-Request-Id", NewId());      // before: headers, Ctx values
//     vorn::Outcome done = next();               // the later stages and the handler
//     Log(req.Method(), req.Path, done.status, done.bytes, done.duration);
//   });
//
// They run for application routes, in registration order, around the boolean chain of
// AddMiddleware (which then runs as it always does) and the handler: the first registered is
// the outermost. One that does not call next answers the request itself.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "pkg/vorn/request.hpp"
#include "pkg/vorn/response.hpp"

namespace vorn {

// How the stages after an around-middleware answered.
struct Outcome {
  int status = 0;           // as sent: 200 when they set none
  std::uint64_t bytes = 0;  // body bytes they wrote
  std::chrono::nanoseconds duration{0};
};

// Runs the stages after the current one; made by the chain. A second call does nothing and
// gives the first call's outcome.
class Next {
 public:
  using Run = Outcome (*)(void* chain, std::size_t index);
  Next(Run run, void* chain, std::size_t index) : run_(run), chain_(chain), index_(index) {}

  Outcome operator()() const;

 private:
  Run run_;
  void* chain_;
  std::size_t index_;
  mutable bool called_ = false;
  mutable Outcome outcome_;
};

using AroundHandler = std::function<void(Req&, Res, const Next&)>;

// Appends an around-middleware. Start-up only: once the router is frozen, a further
// registration ends the process through the fatal log line.
void AddAroundMiddleware(AroundHandler handler);

// The around-middleware as registered, in order.
const std::vector<AroundHandler>& AroundList();

// Empties the list. Tests only.
void ResetAroundForTesting();

class ObservedWriter;

namespace detail {

// Runs the around-middleware for one request, the innermost calling inner(context): the
// boolean chain and the handler.
void RunAround(Req& req, Res res, ObservedWriter& writer, void (*inner)(void*), void* context);

}  // namespace detail

}  // namespace vorn
