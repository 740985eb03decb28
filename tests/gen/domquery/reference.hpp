/*
 * SameTree walks two trees in step and stops at the first difference, while RandomMarkup strings
 * together pieces picked by the caller's random engine. The two are independent: a caller makes a
 * text, parses it by two routes and compares the results. No state is kept between calls except
 * the constant table of pieces, so the engine's seed and the order of calls decide which texts
 * come out.
 */
#pragma once

// Shared by the domquery tests and the fuzzer: a structural comparison of trees and random
// markup-like text.

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/gen/domquery/htmlquery.hpp"

namespace domquery::reference {

// An empty part counts as contained in any text, because find then returns 0.
inline bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// Same tokens, raw marks and shape, and every child's Parent is the node that holds it.
inline bool SameTree(const Node& a, const Node& b) {
  // Equal child counts are settled here, before the loop uses one index for both lists.
  if (a.token != b.token || a.rawText != b.rawText || a.Children.size() != b.Children.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.Children.size(); ++i) {
    // Parent is a weak pointer. If it has expired, lock gives null, which never equals the address
    // of a, so a lost link fails just like a wrong one. The Parent of the two starting nodes is
    // not looked at.
    if (a.Children[i]->Parent.lock().get() != &a) return false;
    if (b.Children[i]->Parent.lock().get() != &b) return false;
    // The recursion goes as deep as the tree is nested.
    if (!SameTree(*a.Children[i], *b.Children[i])) return false;
  }
  return true;
}

// Texts made of pieces that steer the tokenizer into every mode: tags, cut markers, code
// sections, quotes, template actions and bytes above 127.
inline std::string RandomMarkup(std::mt19937& rng, std::size_t maxPieces) {
  // Whole tags stand beside fragments, so that tags also arise across pieces, or stay broken: a
  // bracket, div, a space, id="x" and a closing bracket join into an element that the query for #x
  // in CheckLoad can find. The last piece is built with a length because a literal holding only a
  // zero byte would convert to an empty string. The table is built once and then only read.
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
                                                  "{{printf \"%s\" .X}}",
                                                  "<a href=\"{{.U}}\" title='a>b'>",
                                                  "<source media=\"(w < 8px)\">",
                                                  "<input type=text value=a>",
                                                  "<path d=\"M0\"/>",
                                                  "<svg>",
                                                  "</svg>",
                                                  "<textarea>",
                                                  "</textarea>",
                                                  "<TITLE>",
                                                  "</title>",
                                                  "<!--[if IE]>",
                                                  "<![endif]-->",
                                                  "<?import x>",
                                                  " <= ",
                                                  "\t",
                                                  "\xc3\xa9",
                                                  "\xff",
                                                  "\x80",
                                                  "<block>",
                                                  "</block>",
                                                  "id=\"x\"",
                                                  "x",
                                                  "<!DOCTYPE html>",
                                                  std::string(1, '\0')};
  // Both ends are included, so the text may be empty. The limit counts pieces, not bytes: 50
  // pieces can make a text of several hundred bytes.
  std::uniform_int_distribution<std::size_t> count(0, maxPieces);
  // The upper bound is included too, hence the minus one; without it a pick could index past the
  // table.
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::string text;
  // The count is drawn once, before the picks. Changing the order or number of draws, or the
  // table, gives other texts for the same seed.
  for (std::size_t n = count(rng); n > 0; --n)
    text += pieces[pick(rng)];
  return text;
}

}  // namespace domquery::reference
