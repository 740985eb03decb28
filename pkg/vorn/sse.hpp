#pragma once

// Server-sent events (the text/event-stream format of the HTML standard): one event as the
// text that goes on the wire.
//
//   vorn::FormatEvent({.event = "notes", .data = "{\"count\":2}", .id = "7"})
//       == "event: notes\nid: 7\ndata: {\"count\":2}\n\n"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/vorn/response.hpp"

namespace vorn {

struct Event {
  std::string event{};  // the type; empty: "message"
  std::string data{};   // each line of it becomes a data line
  std::string id{};     // the last event id the browser sends back when it reconnects
  std::optional<std::chrono::milliseconds> retry{};  // how long the browser waits to reconnect
};

// The event's text, ending with its empty line. Line breaks inside event and id would end
// their field early and are dropped; a data text with line breaks (LF, CR or CRLF) becomes one
// data line per line.
std::string FormatEvent(const Event& event);

// The content type of an event stream.
inline constexpr std::string_view kEventStreamType = "text/event-stream";

// An event stream on a response: the headers of one (text/event-stream, no caching) are sent
// at once, and each Send goes out as it is written.
//
//   vorn::EventStream events(res);
//   for (int i = 0; i < 10 && events.Send({.event = "tick", .data = std::to_string(i)}); ++i)
//     std::this_thread::sleep_for(1s);          // Send is false once the client has left
class EventStream {
 public:
  explicit EventStream(Res res);
  // Writes the event and flushes it; false once the client has gone.
  bool Send(const Event& event);
  // A comment line, which keeps idle connections open through proxies.
  bool KeepAlive();
  bool ClientGone() const { return res_.ClientGone(); }

 private:
  Res res_;
};

}  // namespace vorn
