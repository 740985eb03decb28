/*
 * Runs the registered around-middleware as nested calls, the first registered outermost. RunAround
 * puts a Chain on its stack and calls a Next for index 0; RunFrom hands each middleware a Next for
 * the following index, until the index equals the list size and inner runs. The Chain lives only
 * as long as RunAround, so a Next must not be called later.
 */
#include "pkg/vorn/around.hpp"

#include "pkg/logger/fatal.hpp"
#include "pkg/vorn/observed_writer.hpp"
#include "pkg/vorn/router.hpp"

namespace vorn {

namespace {

// Written during start-up only; requests read it without locks.
std::vector<AroundHandler>& Arounds() {
  static std::vector<AroundHandler> arounds;
  return arounds;
}

struct Chain {
  Req& req;
  Res res;
  ObservedWriter& writer;
  void (*inner)(void*);
  void* context;
};

Outcome RunFrom(void* chain_pointer, std::size_t index) {
  Chain& chain = *static_cast<Chain*>(chain_pointer);
  auto start = std::chrono::steady_clock::now();
  // Bytes written before this stage started are subtracted below, so the outcome counts just what
  // this stage and the later ones added.
  std::uint64_t bytes_before = chain.writer.BodyBytes();
  if (index == Arounds().size()) {
    chain.inner(chain.context);
  } else {
    Next next(&RunFrom, chain_pointer, index + 1);
    Arounds()[index](chain.req, chain.res, next);
  }
  Outcome outcome;
  outcome.status = chain.writer.Status() == 0 ? 200 : chain.writer.Status();
  outcome.bytes = chain.writer.BodyBytes() - bytes_before;
  outcome.duration = std::chrono::steady_clock::now() - start;
  return outcome;
}

}  // namespace

Outcome Next::operator()() const {
  if (called_) return outcome_;
  // Set before the run, so a call made again from within it returns the still empty outcome_ and
  // does not start the stages twice.
  called_ = true;
  outcome_ = run_(chain_, index_);
  return outcome_;
}

void AddAroundMiddleware(AroundHandler handler) {
  if (RouterFrozen()) logger::Fatal("vorn: AddAroundMiddleware called after serving started");
  Arounds().push_back(std::move(handler));
}

const std::vector<AroundHandler>& AroundList() {
  return Arounds();
}

void ResetAroundForTesting() {
  Arounds().clear();
}

namespace detail {

void RunAround(Req& req, Res res, ObservedWriter& writer, void (*inner)(void*), void* context) {
  if (Arounds().empty()) {
    inner(context);
    return;
  }
  Chain chain{req, res, writer, inner, context};
  Next outermost(&RunFrom, &chain, 0);
  outermost();
}

}  // namespace detail

}  // namespace vorn
