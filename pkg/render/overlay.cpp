/*
 * Builds the texts that development mode sends to a browser. A failure message is searched for a
 * template location, the source around it is read and appended, and the result goes out either as
 * an escaped HTML page or as JSON inside a server-sent event. The script put into pages carries
 * the regeneration number the page was built with, and the event stream answers by comparing such
 * a number with the latest one. Nothing here keeps state between calls.
 */
#include "pkg/render/overlay.hpp"

#include <cctype>
#include <cstdio>
#include <optional>
#include <vector>

#include "pkg/gen/files.hpp"
#include "pkg/tmpl/funcs.hpp"

namespace render::overlay {

namespace {

constexpr int kContextLines = 3;
constexpr std::string_view kRetry = "retry: 250\n";
// Goes into both an HTML attribute and a JavaScript string, each in double quotes, so it must not
// contain a double quote itself.
constexpr std::string_view kOverlayStyle =
    "position:fixed;inset:0;margin:0;padding:2rem;overflow:auto;z-index:2147483647;"
    "background:rgba(24,20,20,.95);color:#f7d6d6;font:14px/1.5 ui-monospace,monospace;"
    "white-space:pre-wrap";

struct Location {
  std::string file;
  int line = 0;
};

bool endsPath(char c) {
  return c == ' ' || c == '(' || c == '"' || c == '\'' || c == '\t';
}

// The last "FILE.tpl:LINE" the message names.
std::optional<Location> locationIn(std::string_view message) {
  const std::size_t at = message.rfind(".tpl:");
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t start = at;
  while (start > 0 && !endsPath(message[start - 1]))
    --start;
  std::size_t digits = at + 5;
  int line = 0;
  // The bound lets at most eight digits in, so the multiplication cannot overflow an int.
  while (digits < message.size() && std::isdigit(static_cast<unsigned char>(message[digits])) &&
         line < 10000000) {
    line = line * 10 + (message[digits++] - '0');
  }
  // Zero stands both for no digits after the colon and for a written 0; source lines count from 1.
  if (line == 0) return std::nullopt;
  return Location{std::string(message.substr(start, at + 4 - start)), line};
}

std::string sourceAround(const Location& location) {
  auto text = gen::ReadFile(location.file);
  if (!text) return "";
  std::vector<std::string_view> lines;
  std::string_view rest = *text;
  // The views point into text, which outlives them. A final newline adds no empty line: "a\nb\n"
  // gives two.
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  std::string excerpt;
  for (int n = std::max(1, location.line - kContextLines);
       n <= std::min<int>(static_cast<int>(lines.size()), location.line + kContextLines); ++n) {
    char number[16];
    std::snprintf(number, sizeof number, "%5d | ", n);
    excerpt += n == location.line ? "> " : "  ";
    excerpt += number;
    excerpt += lines[n - 1];
    excerpt += '\n';
  }
  return excerpt;
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Without the cast, UTF-8 bytes from 0x80 up could be negative where char is signed and be
    // taken for control characters; this way they pass through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      // A raw newline would end the event's data line, so it is escaped here.
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (byte < 0x20 || c == '<' || c == '>' || c == '&') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The script looks for an element with the id that FailurePage also uses, so a second failure
// replaces the text shown instead of adding another overlay.
std::string reloadScript(std::uint64_t generation) {
  return "<script>(() => {\n"
         "  const events = new EventSource(\"" +
         std::string(kEventsPath) + "?g=" + std::to_string(generation) +
         "\");\n"
         "  events.addEventListener(\"reload\", () => location.reload());\n"
         "  events.addEventListener(\"failure\", (event) => {\n"
         "    let overlay = document.getElementById(\"vorn-overlay\");\n"
         "    if (!overlay) {\n"
         "      overlay = document.createElement(\"pre\");\n"
         "      overlay.id = \"vorn-overlay\";\n"
         "      overlay.style.cssText = \"" +
         std::string(kOverlayStyle) +
         "\";\n"
         "      document.body.appendChild(overlay);\n"
         "    }\n"
         "    overlay.textContent = JSON.parse(event.data);\n"
         "  });\n"
         "})();</script>\n";
}

}  // namespace

std::string FailureText(std::string_view message) {
  std::string text(message);
  text += '\n';
  if (auto location = locationIn(message)) {
    const std::string source = sourceAround(*location);
    if (!source.empty())
      text += "\n" + location->file + ":" + std::to_string(location->line) + "\n" + source;
  }
  return text;
}

std::string WithReloadScript(std::string_view page, std::uint64_t generation) {
  std::string text(page);
  const std::size_t body = text.rfind("</body>");
  text.insert(body == std::string::npos ? text.size() : body, reloadScript(generation));
  return text;
}

std::string FailurePage(std::string_view message, std::uint64_t generation) {
  // The text holds template source, so it is escaped to be shown as text rather than become markup
  // of this page.
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>The page failed</title>"
         "</head>\n<body><pre id=\"vorn-overlay\" style=\"" +
         std::string(kOverlayStyle) + "\">" + tmpl::HTMLEscapeString(FailureText(message)) +
         "</pre>\n" + reloadScript(generation) + "</body></html>\n";
}

std::string EventStream(const live::Regeneration& regeneration, std::uint64_t seen) {
  std::string body(kRetry);
  // A line that starts with a colon is a comment in an event stream and fires no listener. With
  // seen 5, number 5 ends here and number 6 gives an event.
  if (regeneration.number <= seen) return body + ": nothing new\n\n";
  // The browser returns this id in the Last-Event-ID header when it connects again.
  body += "id: " + std::to_string(regeneration.number) + "\n";
  if (regeneration.failure) {
    body +=
        "event: failure\ndata: " + jsonString(FailureText(regeneration.failure->message)) + "\n\n";
  } else {
    body += "event: reload\ndata: " + std::to_string(regeneration.number) + "\n\n";
  }
  return body;
}

}  // namespace render::overlay
