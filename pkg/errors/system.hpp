#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace errors {

// A system's text (strerror, strsignal) as one lower-case line, the way Go words it ("no such
// file or directory", "signal: killed"): the first letter is lowered unless it begins an
// acronym ("RFS specific error", "CPU time limit exceeded").
inline std::string SystemText(std::string text) {
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  if (!text.empty() && upper(text[0]) && !(text.size() > 1 && upper(text[1]))) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

// The system's message for an errno value, lower case.
inline std::string SystemMessage(int error) {
  return SystemText(std::strerror(error));
}

// The message of a failed system call on path: "<op> <path>: <reason>", reason from errno.
inline std::string SystemFailure(std::string_view op, std::string_view path, int error) {
  std::string message(op);
  message += ' ';
  message += path;
  message += ": ";
  message += SystemMessage(error);
  return message;
}

}  // namespace errors
