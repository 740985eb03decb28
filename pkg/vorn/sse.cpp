/*
 * Turns events into text/event-stream text and pushes them out on a response. EventStream commits
 * the status and headers when built; each Send then formats one event with FormatEvent and flushes
 * it, and the flush result tells the caller whether to go on.
 */
#include "pkg/vorn/sse.hpp"

namespace vorn {

namespace {

void AppendField(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ": ";
  for (char c : value) {
    if (c != '\r' && c != '\n' && c != '\0') out += c;
  }
  out += '\n';
}

}  // namespace

std::string FormatEvent(const Event& event) {
  std::string out;
  if (!event.event.empty()) AppendField(out, "event", event.event);
  if (!event.id.empty()) AppendField(out, "id", event.id);
  if (event.retry) out += "retry: " + std::to_string(event.retry->count()) + "\n";
  std::string_view data = event.data;
  for (;;) {
    std::size_t end = data.find_first_of("\r\n");
    out += "data: ";
    out += data.substr(0, end);
    out += '\n';
    if (end == std::string_view::npos) break;
    std::size_t next = end + 1;
    // In "a\r\nb" the break is at 1 and next moves from 2 to 3, so a CRLF does not produce an
    // extra empty data line.
    if (data[end] == '\r' && next < data.size() && data[next] == '\n') ++next;
    data.remove_prefix(next);
  }
  out += '\n';
  return out;
}

EventStream::EventStream(Res res) : res_(res) {
  res_.Header("Content-Type", kEventStreamType);
  res_.Header("Cache-Control", "no-cache");
  res_.Status(200);
  res_.Flush();
}

bool EventStream::Send(const Event& event) {
  res_.Send(FormatEvent(event));
  return res_.Flush();
}

bool EventStream::KeepAlive() {
  res_.Send(":\n\n");
  return res_.Flush();
}

}  // namespace vorn
