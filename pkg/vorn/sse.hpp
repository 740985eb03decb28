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

}  // namespace vorn
