#include <cstddef>
#include <string>

#include "pkg/gen/css/css.hpp"

namespace gen::css {
namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::string collapseSpace(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (!isSpace(text[i])) {
      out += text[i++];
      continue;
    }
    while (i < text.size() && isSpace(text[i]))
      ++i;
    out += ' ';
  }
  return out;
}

// A "/*" without a "*/" after it is kept, and so is everything after it: no later "/*" can
// find a closing mark either.
std::string removeComments(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t open = text.find("/*", pos);
    if (open == std::string::npos) break;
    std::size_t close = text.find("*/", open + 2);
    if (close == std::string::npos) break;
    out.append(text, pos, open - pos);
    pos = close + 2;
  }
  out.append(text, pos, std::string::npos);
  return out;
}

}  // namespace

// White space goes first, so a comment between two spaces leaves both behind.
void clean(std::string& css) {
  css = removeComments(collapseSpace(css));
}

}  // namespace gen::css
