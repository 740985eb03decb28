/*
 * Traces a place in generated template text back to the file and line its author wrote. A line
 * number is resolved by similarity: the generated line is reduced to its actions, texts and tag
 * names, and the lines of the page template, and of the parts and layouts reachable from it, are
 * scored against these. An element is resolved by looking for a start tag with the same src in the
 * given files. Tags are found by scanning the raw text, so their offsets give line numbers
 * directly. No state is kept between calls.
 */
#include "pkg/gen/origin.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <utility>

#include "pkg/gen/files.hpp"

namespace gen {
namespace {

// Tested before each file is scanned, so the sources named by the last scanned file can still take
// the list past this number.
constexpr std::size_t kMaxAuthorFiles = 256;

// A final newline yields one more, empty line, and empty text yields one empty line, so the result
// is never empty.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

int lineAt(std::string_view text, std::size_t offset) {
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n'));
}

// tag must be given in lower case, since only the text's side is folded.
bool startsWithTag(std::string_view text, std::size_t at, std::string_view tag) {
  if (at + 1 + tag.size() > text.size() || text[at] != '<') return false;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + 1 + i])) != tag[i]) return false;
  }
  // The name has to end here, otherwise "part" would also match "<partial".
  const std::size_t after = at + 1 + tag.size();
  return after == text.size() || std::isspace(static_cast<unsigned char>(text[after])) ||
         text[after] == '>' || text[after] == '/';
}

// The end of the start tag that opens at `at`: its '>' outside quotes, or the text's end.
std::size_t tagEnd(std::string_view text, std::size_t at) {
  // The quote character that is open, or 0 outside quotes; the other kind of quote inside it is
  // plain text.
  char quote = 0;
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return text.size();
}

// The value of the src attribute of a start tag's text, or nothing.
std::optional<std::string> srcOf(std::string_view tagText) {
  for (std::size_t at = tagText.find("src"); at != std::string_view::npos;
       at = tagText.find("src", at + 3)) {
    // The whitespace rules out names such as data-src, and the '=' required below rules out
    // srcset.
    if (at == 0 || !std::isspace(static_cast<unsigned char>(tagText[at - 1]))) continue;
    std::size_t i = at + 3;
    while (i < tagText.size() && std::isspace(static_cast<unsigned char>(tagText[i])))
      ++i;
    if (i >= tagText.size() || tagText[i] != '=') continue;
    ++i;
    while (i < tagText.size() && std::isspace(static_cast<unsigned char>(tagText[i])))
      ++i;
    if (i >= tagText.size()) return std::string();
    if (tagText[i] == '"' || tagText[i] == '\'') {
      // With the opening quote at 5 and the closing one at 9, the value is the 3 characters from
      // 6. An unclosed quote takes the rest of the tag.
      const std::size_t close = tagText.find(tagText[i], i + 1);
      return std::string(tagText.substr(
          i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
    }
    std::size_t end = i;
    while (end < tagText.size() && !std::isspace(static_cast<unsigned char>(tagText[end])) &&
           tagText[end] != '>')
      ++end;
    return std::string(tagText.substr(i, end - i));
  }
  return std::nullopt;
}

struct Element {
  std::string src;
  std::size_t offset;
};

std::vector<Element> elementsOf(std::string_view text, std::string_view tag) {
  std::vector<Element> found;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    if (!startsWithTag(text, at, tag)) continue;
    const std::size_t end = tagEnd(text, at);
    // An element without a src names no file and is left out. An empty src is kept here and
    // dropped by AuthorFilesOf.
    if (auto src = srcOf(text.substr(at, end - at))) found.push_back({std::move(*src), at});
  }
  return found;
}

// The file the generator reads for a src, in its author's form.
std::string authorFileOf(std::string_view src) {
  if (src.starts_with('/')) src.remove_prefix(1);
  return std::string(src);
}

// What identifies a line: its actions (an unclosed one runs to the line's end), the runs of
// text outside tags and actions, and its tags by name ("<title", "</title>": the generator adds
// attributes to start tags).
struct Signature {
  std::vector<std::string> actions;
  std::vector<std::string> texts;
  std::vector<std::string> tags;
  bool operator==(const Signature&) const = default;
  // Tags do not count: a line holding nothing but "</div>" has too little to tell it apart, and
  // OriginOf gives up on it.
  bool empty() const { return actions.empty() && texts.empty(); }
};

void addText(std::string_view run, std::vector<std::string>& texts) {
  while (!run.empty() && std::isspace(static_cast<unsigned char>(run.front())))
    run.remove_prefix(1);
  while (!run.empty() && std::isspace(static_cast<unsigned char>(run.back())))
    run.remove_suffix(1);
  // Very short runs, such as a comma between two actions, would match almost any line.
  if (run.size() >= 3) texts.emplace_back(run);
}

// "<title" for a start tag (its attributes vary), "</title>" for an end tag.
void addTag(std::string_view name, std::vector<std::string>& tags) {
  if (name.size() < 2) return;
  std::string tag(name);
  if (tag.starts_with("</")) tag += '>';
  tags.push_back(std::move(tag));
}

// Works in two passes: actions are cut out first, so that a '<' or '>' inside one is not taken for
// markup, then the rest is split into tags and texts. "<h1>Hello {{.Name}}</h1>" gives the action
// "{{.Name}}", the text "Hello" and the tags "<h1" and "</h1>".
Signature signatureOf(std::string_view line) {
  Signature signature;
  std::string rest;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t open = line.find("{{", at);
    if (open == std::string_view::npos) {
      rest.append(line.substr(at));
      break;
    }
    rest.append(line.substr(at, open - at));
    const std::size_t close = line.find("}}", open + 2);
    const std::size_t end = close == std::string_view::npos ? line.size() : close + 2;
    signature.actions.emplace_back(line.substr(open, end - open));
    // The marker keeps the texts on both sides of an action apart; joined, they would form a run
    // that the author's line does not contain.
    rest += '\x01';
    at = end;
  }
  std::size_t runStart = 0;
  bool inTag = false;  // in a tag's name
  bool skipToTagEnd = false;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    // One step past the end acts as a marker, which flushes a text or tag name still open there.
    const char c = i < rest.size() ? rest[i] : '\x01';
    if (inTag) {
      if (c == '>' || c == '\x01' || std::isspace(static_cast<unsigned char>(c))) {
        addTag(std::string_view(rest).substr(runStart, i - runStart), signature.tags);
        inTag = false;
        runStart = i + 1;
        // The name ended before the tag did, so what follows up to '>' is attributes and is not
        // recorded as text.
        if (c != '>') skipToTagEnd = true;
      }
      continue;
    }
    if (skipToTagEnd) {
      if (c == '>') {
        skipToTagEnd = false;
        runStart = i + 1;
      }
      continue;
    }
    if (c == '<' || c == '\x01') {
      addText(std::string_view(rest).substr(runStart, i - runStart), signature.texts);
      inTag = c == '<';
      runStart = c == '<' ? i : i + 1;
    }
  }
  return signature;
}

// An action weighs twice as much as a text or tag. The h1 line above scores 2 + 1 + 2 = 5 against
// itself, and 1 against a line that shares just "<h1".
int scoreOf(const Signature& signature, std::string_view line) {
  int score = 0;
  for (const std::string& action : signature.actions)
    if (line.find(action) != std::string_view::npos) score += 2;
  for (const std::string& text : signature.texts)
    if (line.find(text) != std::string_view::npos) score += 1;
  for (const std::string& tag : signature.tags)
    if (line.find(tag) != std::string_view::npos) score += 1;
  return score;
}

}  // namespace

std::string ToString(const Origin& origin) {
  return origin.file + ":" + std::to_string(origin.line);
}

std::string PageTemplateOf(std::string_view generatedPath) {
  std::string path(generatedPath);
  if (const std::size_t at = path.find(".gen.tpl"); at != std::string::npos)
    path.replace(at, 8, ".tpl");
  return std::filesystem::path(path).lexically_normal().string();
}

std::vector<std::string> AuthorFilesOf(const std::string& pageTemplate) {
  std::vector<std::string> files{pageTemplate};
  std::set<std::string> seen{pageTemplate};
  // Breadth first over a list that grows during the loop, hence the index: push_back would
  // invalidate iterators. seen ends cycles of files that include each other. An unreadable file
  // stays listed but adds nothing.
  for (std::size_t next = 0; next < files.size() && files.size() < kMaxAuthorFiles; ++next) {
    auto text = ReadFile(files[next]);
    if (!text) continue;
    for (std::string_view tag : {"part", "layout"}) {
      for (const Element& element : elementsOf(*text, tag)) {
        std::string file = authorFileOf(element.src);
        if (!file.empty() && seen.insert(file).second) files.push_back(std::move(file));
      }
    }
  }
  return files;
}

// The best-scoring lines of the author's files hold the line; when several do, the generated
// line that is the k-th of its kind is taken to be the k-th of them, in file order.
std::optional<Origin> OriginOf(const std::string& generatedPath, int line) {
  auto generated = ReadFile(generatedPath);
  if (!generated || line < 1) return std::nullopt;
  const std::vector<std::string> generatedLines = linesOf(*generated);
  if (static_cast<std::size_t>(line) > generatedLines.size()) return std::nullopt;
  const Signature wanted = signatureOf(generatedLines[line - 1]);
  if (wanted.empty()) return std::nullopt;
  // Equal signatures before this line, which makes it number earlier + 1 of its kind.
  std::size_t earlier = 0;
  for (int i = 0; i < line - 1; ++i)
    if (signatureOf(generatedLines[i]) == wanted) ++earlier;

  int best = 0;
  std::vector<Origin> candidates;
  for (const std::string& file : AuthorFilesOf(PageTemplateOf(generatedPath))) {
    auto text = ReadFile(file);
    if (!text) continue;
    const std::vector<std::string> lines = linesOf(*text);
    for (std::size_t n = 0; n < lines.size(); ++n) {
      const int score = scoreOf(wanted, lines[n]);
      if (score == 0 || score < best) continue;
      // A better score discards the weaker lines gathered so far; an equal one joins them.
      if (score > best) candidates.clear();
      best = score;
      candidates.push_back({file, static_cast<int>(n) + 1});
    }
  }
  if (candidates.empty()) return std::nullopt;
  // A part included several times is listed once, so there can be fewer candidates than generated
  // copies. With earlier at 2 and two candidates, the last one is taken.
  return candidates[std::min(earlier, candidates.size() - 1)];
}

// Looks for the generated file's name followed by ":" and a line number, as in "a.gen.tpl:12", and
// appends the origin in parentheses. Without a number or a known origin the message is returned
// unchanged.
std::string WithOrigin(const std::string& message, const std::string& generatedPath) {
  const std::string name = std::filesystem::path(generatedPath).filename().string() + ":";
  const std::size_t at = message.find(name);
  if (at == std::string::npos) return message;
  std::size_t digits = at + name.size();
  int line = 0;
  while (digits < message.size() && std::isdigit(static_cast<unsigned char>(message[digits])) &&
         line < 10000000) {
    line = line * 10 + (message[digits] - '0');
    ++digits;
  }
  if (digits == at + name.size()) return message;
  const auto origin = OriginOf(generatedPath, line);
  return origin ? message + " (" + ToString(*origin) + ")" : message;
}

// src is compared as written, leading slash included. The first match wins, so the order of files
// decides between equal elements.
std::optional<Origin> ElementOrigin(const std::vector<std::string>& files, std::string_view tag,
                                    std::string_view src) {
  for (const std::string& file : files) {
    auto text = ReadFile(file);
    if (!text) continue;
    for (const Element& element : elementsOf(*text, tag)) {
      if (element.src == src) return Origin{file, lineAt(*text, element.offset)};
    }
  }
  return std::nullopt;
}

}  // namespace gen
