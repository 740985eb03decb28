#pragma once

// Tokenizer and tree builder of the HTML fragment model. LoadHTML is the entry point; the
// other functions are the package's internals, declared here for its own tests.

#include <string>
#include <string_view>
#include <vector>

#include "pkg/gen/domquery/node.hpp"

namespace domquery {

// Parses any text, however unbalanced, into a new root whose InnerHTML gives the text back
// byte for byte. Tags are read as HTML reads them (quoted values may hold ">"); comments and
// the content of raw-text elements (script, style, textarea, title, iframe, noscript, xmp,
// noembed, noframes; named in any case) are opaque, but for the tags of the generator's own
// elements in a title or textarea; a "<" that starts no tag is text.
NodePtr LoadHTML(std::string_view text);

// The five token types.
enum class TokType { Text, Open, Close, SelfClosing, Comment };

// One node of a walk in document order: the node, how it reads (text for raw-text content),
// and where its token starts in the serialisation of the walked node's children.
struct Placed {
  NodePtr node;
  TokType type;
  std::size_t offset;
};
// Every descendant of root, close tags, comments and text included, in the order of their
// tokens in InnerHTML of root. Unlike the tree's nesting, which an unbalanced page skews,
// this order is the page's own.
std::vector<Placed> DocumentOrder(const Node& root);

// --- internals ---

// The tokens of text, never empty: tags, comments, runs of text, raw-text content.
std::vector<std::string> getTokenList(std::string_view text);
// The type name of a token: "open", "close", "selfclosing", "comment" or "text".
std::string_view getTokType(std::string_view tok);
TokType tokTypeOf(std::string_view tok);
// The type a parsed node behaves as: its token's type, but always text for raw content.
TokType nodeTypeOf(const Node& node);
// Whether the tag name of tok is one of the 14 void element names (compared exactly).
bool isSelfClosing(std::string_view tok);
// The tag name of tok: from its second byte (third for "</") up to the first HTML white
// space, "/" or ">". A view into tok.
std::string_view getTagName(std::string_view tok);
// A new root holding the tree of the tokens.
NodePtr buildTree(const std::vector<std::string>& tokList);
// The close node of an "open" node (its next sibling). An element that is never closed gets
// itself, after a "Parse Error: Unclosed tag in " line on standard output; any other node,
// and an open node its parent does not hold, gets a new empty detached node.
NodePtr getCloseNode(const Node& node);
// Whether an element matches a tag name, "#" with its id, or "." with one of its classes.
bool matchSelector(const Node& node, std::string_view sel);

}  // namespace domquery
