#include "app/route/events/events.hpp"

#include <chrono>

#include "app/store/notes.hpp"
#include "pkg/vorn/sse.hpp"

namespace events {

// One event per answer, with a retry of one second: the browser's EventSource comes back every
// second for the next one, so no connection is held between events.
void Stream(vorn::Req& req, vorn::Res res) {
  std::int64_t last = 0;
  std::string_view last_id = req.Header("Last-Event-ID");
  for (char c : last_id) {
    if (c < '0' || c > '9' || last > 1'000'000'000) break;
    last = last * 10 + (c - '0');
  }
  vorn::Event event;
  event.event = "notes";
  event.id = std::to_string(last + 1);
  event.retry = std::chrono::milliseconds(1000);
  event.data = "{\"count\":" + std::to_string(store::TheNotes().Count()) + "}";
  res.Header("Content-Type", vorn::kEventStreamType);
  res.Header("Cache-Control", "no-cache");
  res.Send(vorn::FormatEvent(event));
}

}  // namespace events
