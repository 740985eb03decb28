#pragma once

// Shared by the domquery tests and the fuzzer: a word-for-word transcription of the tokenizer
// rules (slow on purpose: it copies and searches the pending token at every byte), the
// round-trip property, and a structural comparison of trees.

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/gen/domquery/htmlquery.hpp"

namespace domquery::reference {

inline bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// The seven rules, tested in order for every byte, exactly as the tokenizer is described.
inline std::vector<std::string> TokenList(std::string_view text) {
  std::vector<std::string> tokList;
  std::string tok;
  bool isPhp = false;
  auto cut = [&](std::string_view marker, std::string_view closeTok) {
    tok.erase(tok.find(marker), marker.size());
    tokList.push_back(tok);
    tokList.emplace_back(closeTok);
    tok.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (contains(tok, "</style")) {
      cut("</style", "</style>");
    } else if (!tokList.empty() && contains(tokList.back(), "<style")) {
      tok += c;
    } else if (contains(tok, "</script")) {
      cut("</script", "</script>");
    } else if (!tokList.empty() && contains(tokList.back(), "<script")) {
      tok += c;
    } else if (c == '<') {
      if (i + 1 < text.size() && text[i + 1] == '?') {
        tok += c;
        isPhp = true;
      } else if (isPhp) {
        tok += c;
      } else {
        tokList.push_back(tok);
        tok = "<";
      }
    } else if (c == '>') {
      if (i > 0 && text[i - 1] == '?') {
        tok += c;
        isPhp = false;
      } else if (isPhp) {
        tok += c;
      } else {
        tokList.push_back(tok + ">");
        tok.clear();
      }
    } else {
      tok += c;
    }
  }
  tokList.push_back(tok);
  return tokList;
}

// The round-trip property: out has the length of text and differs from it only where a byte
// that followed "</style" or "</script" came back as ">". Gives the first offending index, or
// npos when the property holds.
inline std::size_t RoundTripMismatch(std::string_view text, std::string_view out) {
  if (out.size() != text.size()) return std::min(out.size(), text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (out[i] == text[i]) continue;
    const bool afterCut = (i >= 7 && text.substr(i - 7, 7) == "</style") ||
                          (i >= 8 && text.substr(i - 8, 8) == "</script");
    if (out[i] != '>' || !afterCut) return i;
  }
  return std::string_view::npos;
}

// Same tokens, raw marks and shape, and every child's Parent is the node that holds it.
inline bool SameTree(const Node& a, const Node& b) {
  if (a.token != b.token || a.rawText != b.rawText || a.Children.size() != b.Children.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.Children.size(); ++i) {
    if (a.Children[i]->Parent.lock().get() != &a) return false;
    if (b.Children[i]->Parent.lock().get() != &b) return false;
    if (!SameTree(*a.Children[i], *b.Children[i])) return false;
  }
  return true;
}

// Texts made of pieces that steer the tokenizer into every mode: tags, cut markers, code
// sections, quotes, template actions and bytes above 127.
inline std::string RandomMarkup(std::mt19937& rng, std::size_t maxPieces) {
  static const std::vector<std::string> pieces = {"<",
                                                  ">",
                                                  "/",
                                                  "?",
                                                  "!",
                                                  "\"",
                                                  "'",
                                                  "=",
                                                  " ",
                                                  "\n",
                                                  "style",
                                                  "script",
                                                  "<style>",
                                                  "</style>",
                                                  "</style",
                                                  "<script>",
                                                  "</script>",
                                                  "</script",
                                                  "<?",
                                                  "?>",
                                                  "<?php ",
                                                  "a",
                                                  "div",
                                                  "br",
                                                  "<br/>",
                                                  "<img src=\"a.png\" />",
                                                  "<p class=\"a b\">",
                                                  "</p>",
                                                  "<!--",
                                                  "-->",
                                                  "{{.X}}",
                                                  "\xc3\xa9",
                                                  "\xff",
                                                  "\x80",
                                                  "<block>",
                                                  "</block>",
                                                  "id=\"x\"",
                                                  "x",
                                                  "<!DOCTYPE html>",
                                                  std::string(1, '\0')};
  std::uniform_int_distribution<std::size_t> count(0, maxPieces);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::string text;
  for (std::size_t n = count(rng); n > 0; --n)
    text += pieces[pick(rng)];
  return text;
}

}  // namespace domquery::reference
