#include "app/route/events/events.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <thread>

#include "app/store/notes.hpp"
#include "pkg/vorn/sse.hpp"

namespace events {

namespace {

constexpr int kMostEvents = 60;

// A whole number from text, or fallback.
int NumberOr(std::string_view text, int fallback) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() ? value : fallback;
}

}  // namespace

// An event a second with the count of notes, at most ?limit= of them (60 by default and at
// most); then the stream ends and the browser's EventSource comes back a second later.
void Stream(vorn::Req& req, vorn::Res res) {
  int limit = std::clamp(NumberOr(req.Query("limit"), kMostEvents), 1, kMostEvents);
  std::int64_t id = NumberOr(req.Header("Last-Event-ID"), 0);
  vorn::EventStream stream(res);
  for (int sent = 0; sent < limit; ++sent) {
    if (sent > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
    vorn::Event event;
    event.event = "notes";
    event.id = std::to_string(++id);
    event.retry = std::chrono::milliseconds(1000);
    event.data = "{\"count\":" + std::to_string(store::TheNotes().Count()) + "}";
    if (!stream.Send(event)) return;  // the client has left
  }
}

}  // namespace events
