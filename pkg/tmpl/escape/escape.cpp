#include "pkg/tmpl/escape/escape.hpp"

#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/tmpl/escape/context.hpp"
#include "pkg/tmpl/escape/escapers.hpp"
#include "pkg/tmpl/escape/js_context.hpp"
#include "pkg/tmpl/escape/transition.hpp"
#include "pkg/tmpl/print.hpp"

namespace tmpl::escape {

namespace {

// The predefined escapers of the action language, and the escapers each one can stand for.
bool IsPredefinedEscaper(std::string_view name) {
  return name == "html" || name == "urlquery";
}

std::string_view NormalizeEscFn(std::string_view e) {
  // These HTML escapers all escape NUL, quotes, `&`, `<` and `>`, as `html` does.
  if (e == "_html_template_attrescaper" || e == "_html_template_htmlescaper" ||
      e == "_html_template_rcdataescaper") {
    return "html";
  }
  // urlquery is stricter than the normaliser (it also encodes reserved characters), so it
  // may replace it, and templates have long relied on that.
  if (e == "_html_template_urlescaper" || e == "_html_template_urlnormalizer") return "urlquery";
  return e;
}

// The state after the start of an action, where tag syntax alone has not yet decided.
Context Nudge(Context c) {
  switch (c.state) {
    case State::kTag:
      // <foo {{.}}: the action is an attribute.
      c.state = State::kAttrName;
      break;
    case State::kBeforeValue: {
      // <foo bar={{.}}: the action is an unquoted value.
      if (c.attr == Attr::kScriptType) MarkScriptTypeUnknown(c);
      State start;
      switch (c.attr) {
        case Attr::kScript:
          start = State::kJS;
          break;
        case Attr::kStyle:
          start = State::kCSS;
          break;
        case Attr::kURL:
          start = State::kURL;
          break;
        case Attr::kSrcset:
          start = State::kSrcset;
          break;
        case Attr::kMetaContent:
          start = State::kMetaContent;
          break;
        case Attr::kSrcdoc:
          start = State::kSrcdoc;
          break;
        default:
          start = State::kAttr;
      }
      c.state = start;
      c.delim = Delim::kSpaceOrTagEnd;
      c.attr = Attr::kNone;
      break;
    }
    case State::kAfterName:
      // <foo bar {{.}}: the action is an attribute name.
      c.state = State::kAttrName;
      c.attr = Attr::kNone;
      break;
    default:
      break;
  }
  return c;
}

Context WithError(const Context& base, std::string prefix) {
  auto err = std::make_shared<ContextError>(*base.err);
  err->description = std::move(prefix) + err->description;
  Context c;
  c.state = State::kError;
  c.err = std::move(err);
  return c;
}

struct LoopExit {
  Context context;
  const LoopControlNode* node;
};

struct RangeContext {
  RangeContext* outer = nullptr;
  std::vector<LoopExit> breaks;
  std::vector<LoopExit> continues;
};

// State shared by all escapers of one pass: the set and the per-context copies made.
struct Pass {
  Set& set;
  std::map<std::string, std::unique_ptr<Tree>> copies;
};

class Escaper {
 public:
  explicit Escaper(Pass& pass) : pass_(pass) {}

  std::pair<Context, std::string> EscapeTree(Context c, const Node* node, const std::string& name);
  void Commit();

 private:
  Context Escape(Context c, Node* n);
  Context EscapeAction(Context c, ActionNode* n);
  Context EscapeBranch(Context c, BranchNode* n, std::string_view node_name);
  Context EscapeList(Context c, ListNode* n);
  Context EscapeText(Context c, TextNode* n);
  Context EscapeTemplateCall(Context c, TemplateNode* n);
  std::pair<Context, bool> EscapeListConditionally(
      Context c, ListNode* n, const std::function<bool(Escaper&, const Context&)>& filter);
  Context ComputeOutCtx(Context c, Tree* t);
  std::pair<Context, bool> EscapeTemplateBody(Context c, Tree* t);
  Context Join(Context a, Context b, const Node* node, std::string_view node_name);
  Context JoinRange(Context c0, const RangeContext& rc);
  Tree* FindTree(const std::string& name, bool& is_copy);
  Context ErrorAt(const Node* node, std::string description);
  void MergeFrom(Escaper& other);
  void EnsurePipelineContains(PipeNode* p, std::vector<std::string> s);

  Pass& pass_;
  const Tree* tree_ = nullptr;  // the template being walked, for error locations
  RangeContext* range_ = nullptr;
  std::map<std::string, Context> output_;
  std::set<std::string> copies_used_;
  std::set<std::string> called_;
  std::map<ActionNode*, std::vector<std::string>> action_edits_;
  std::map<TemplateNode*, std::string> template_edits_;
  std::map<TextNode*, std::string> text_edits_;
};

Context Escaper::ErrorAt(const Node* node, std::string description) {
  Context c = Context::Error(std::move(description));
  if (node != nullptr && tree_ != nullptr) {
    auto err = std::make_shared<ContextError>(*c.err);
    err->loc = tree_->ErrorContext(*node).first;
    c.err = std::move(err);
  }
  return c;
}

Context Escaper::Escape(Context c, Node* n) {
  switch (n->type) {
    case NodeType::kAction:
      return EscapeAction(std::move(c), n->As<ActionNode>());
    case NodeType::kBreak:
    case NodeType::kContinue: {
      if (range_ != nullptr) {
        auto& exits = n->type == NodeType::kBreak ? range_->breaks : range_->continues;
        exits.push_back({std::move(c), n->As<LoopControlNode>()});
      }
      Context dead;
      dead.state = State::kDead;
      return dead;
    }
    case NodeType::kComment:
      return c;
    case NodeType::kIf:
      return EscapeBranch(std::move(c), n->As<BranchNode>(), "if");
    case NodeType::kRange:
      return EscapeBranch(std::move(c), n->As<BranchNode>(), "range");
    case NodeType::kWith:
      return EscapeBranch(std::move(c), n->As<BranchNode>(), "with");
    case NodeType::kList:
      return EscapeList(std::move(c), n->As<ListNode>());
    case NodeType::kTemplate:
      return EscapeTemplateCall(std::move(c), n->As<TemplateNode>());
    case NodeType::kText:
      return EscapeText(std::move(c), n->As<TextNode>());
    default:
      return ErrorAt(n, "escaping " + n->String() + " is unimplemented");
  }
}

Context Escaper::EscapeAction(Context c, ActionNode* n) {
  // A variable declaration prints nothing.
  if (!n->pipe->decl.empty()) return c;
  c = Nudge(std::move(c));
  const auto& cmds = n->pipe->cmds;
  for (size_t pos = 0; pos < cmds.size(); ++pos) {
    if (cmds[pos]->args.empty() || cmds[pos]->args[0]->type != NodeType::kIdentifier) continue;
    const std::string& ident = cmds[pos]->args[0]->As<IdentifierNode>()->ident;
    if (!IsPredefinedEscaper(ident)) continue;
    // Only as the last command, where the escapers the context needs can absorb it; and
    // `html` cannot make an unquoted attribute value safe.
    if (pos + 1 < cmds.size() ||
        (c.state == State::kAttr && c.delim == Delim::kSpaceOrTagEnd && ident == "html")) {
      return ErrorAt(n, "predefined escaper " + QuoteString(ident) + " disallowed in template");
    }
  }
  // A script type written by an action is not known here.
  if (c.attr == Attr::kScriptType) MarkScriptTypeUnknown(c);
  std::vector<std::string> s;
  s.reserve(3);
  switch (c.state) {
    case State::kError:
      return c;
    case State::kURL:
    case State::kCSSDqStr:
    case State::kCSSSqStr:
    case State::kCSSDqURL:
    case State::kCSSSqURL:
    case State::kCSSURL:
      switch (c.url_part) {
        case UrlPart::kNone:
          s.push_back("_html_template_urlfilter");
          [[fallthrough]];
        case UrlPart::kPreQuery:
          if (c.state == State::kCSSDqStr || c.state == State::kCSSSqStr) {
            s.push_back("_html_template_cssescaper");
          } else {
            s.push_back("_html_template_urlnormalizer");
          }
          break;
        case UrlPart::kQueryOrFrag:
          s.push_back("_html_template_urlescaper");
          break;
        case UrlPart::kUnknown:
          return ErrorAt(n, n->String() + " appears in an ambiguous context within a URL");
      }
      break;
    case State::kMetaContentURL:
      s.push_back("_html_template_urlfilter");
      break;
    case State::kJS:
      s.push_back("_html_template_jsvalescaper");
      // A slash after a value is a division.
      c.js_ctx = JsCtx::kDivOp;
      break;
    case State::kJSDqStr:
    case State::kJSSqStr:
      s.push_back("_html_template_jsstrescaper");
      break;
    case State::kJSTmplLit:
      s.push_back("_html_template_jstmpllitescaper");
      break;
    case State::kJSRegexp:
      s.push_back("_html_template_jsregexpescaper");
      break;
    case State::kCSS:
      s.push_back("_html_template_cssvaluefilter");
      break;
    case State::kText:
      s.push_back("_html_template_htmlescaper");
      break;
    case State::kRCDATA:
      s.push_back("_html_template_rcdataescaper");
      break;
    case State::kMetaContent:
      // The value may be (or go on to) a refresh whose URL it names.
      s.push_back("_html_template_metacontentfilter");
      break;
    case State::kAttr:
      break;  // the delimiter's escaper below
    case State::kSrcdoc:
      // The browser decodes the attribute and parses the result as a document: the value is
      // escaped for that document first, so that its markup arrives as text. Trusted HTML
      // passes the first escaper as it is and arrives as markup.
      s.push_back("_html_template_htmlescaper");
      break;
    case State::kSrcdocMarkup:
      return ErrorAt(n, n->String() +
                            " in an iframe srcdoc after markup of its document, where the value "
                            "would need the escaping of a context inside that document: pass "
                            "the whole document as trusted HTML");
    case State::kAttrName:
    case State::kTag:
      c.state = State::kAttrName;
      s.push_back("_html_template_htmlnamefilter");
      break;
    case State::kSrcset:
      s.push_back("_html_template_srcsetescaper");
      break;
    default:
      if (IsComment(c.state)) {
        s.push_back("_html_template_commentescaper");
      } else {
        return ErrorAt(n, std::string("unexpected state ") + StateName(c.state));
      }
  }
  switch (c.delim) {
    case Delim::kNone:
      break;  // raw text content needs nothing more
    case Delim::kSpaceOrTagEnd:
      s.push_back("_html_template_nospaceescaper");
      break;
    default:
      s.push_back("_html_template_attrescaper");
  }
  action_edits_[n] = std::move(s);
  return c;
}

Context Escaper::EscapeBranch(Context c, BranchNode* n, std::string_view node_name) {
  RangeContext body_range;
  if (node_name == "range") {
    body_range.outer = range_;
    range_ = &body_range;
  }
  Context c0 = EscapeList(c, n->list.get());
  if (node_name == "range") {
    if (c0.state != State::kError) c0 = JoinRange(std::move(c0), body_range);
    range_ = body_range.outer;
    if (c0.state == State::kError) return c0;

    // The body of a range may run many times: running it twice must end where running it
    // once does.
    RangeContext again;
    again.outer = range_;
    range_ = &again;
    Context c1 = EscapeListConditionally(c0, n->list.get(), nullptr).first;
    c0 = Join(std::move(c0), std::move(c1), n, node_name);
    if (c0.state == State::kError) {
      range_ = again.outer;
      // Make clear the failure is on re-entry, a branch authors tend to overlook.
      auto err = std::make_shared<ContextError>(*c0.err);
      err->line = n->line;
      err->description = "on range loop re-entry: " + err->description;
      c0.err = std::move(err);
      return c0;
    }
    c0 = JoinRange(std::move(c0), again);
    range_ = again.outer;
    if (c0.state == State::kError) return c0;
  }
  Context c1 = EscapeList(std::move(c), n->else_list.get());
  return Join(std::move(c0), std::move(c1), n, node_name);
}

Context Escaper::JoinRange(Context c0, const RangeContext& rc) {
  // Break and continue both go back to the loop's start (which may then end it).
  for (const LoopExit& exit : rc.breaks) {
    c0 = Join(std::move(c0), exit.context, exit.node, "range");
    if (c0.state == State::kError) return WithError(c0, "at range loop break: ");
  }
  for (const LoopExit& exit : rc.continues) {
    c0 = Join(std::move(c0), exit.context, exit.node, "range");
    if (c0.state == State::kError) return WithError(c0, "at range loop continue: ");
  }
  return c0;
}

Context Escaper::Join(Context a, Context b, const Node* node, std::string_view node_name) {
  if (a.state == State::kError) return a;
  if (b.state == State::kError) return b;
  if (a.state == State::kDead) return b;
  if (b.state == State::kDead) return a;
  if (a == b) return a;

  Context c = a;
  c.url_part = b.url_part;
  if (c == b) {
    // Only the URL part differs.
    c.url_part = UrlPart::kUnknown;
    return c;
  }
  c = a;
  c.js_ctx = b.js_ctx;
  if (c == b) {
    // Only the JS context differs.
    c.js_ctx = JsCtx::kUnknown;
    return c;
  }
  // A nudged context may join an unnudged one: <p title={{if .C}}{{.}}{{end}} ends in an
  // unquoted value whichever branch runs.
  c = a;
  c.script_typed = b.script_typed;
  if (c == b) {
    // Only whether the script has a type differs: later types are ignored either way, which
    // keeps the script JavaScript.
    c.script_typed = true;
    return c;
  }
  c = a;
  c.state = b.state;
  if (c == b && (a.state == State::kSrcdocMarkup || b.state == State::kSrcdocMarkup) &&
      (a.state == State::kSrcdoc || b.state == State::kSrcdoc)) {
    // One branch wrote markup into the srcdoc document: so may have both.
    c.state = State::kSrcdocMarkup;
    return c;
  }
  Context na = Nudge(a), nb = Nudge(b);
  if (!(na == a && nb == b)) {
    Context e = Join(na, nb, node, node_name);
    if (e.state != State::kError) return e;
  }
  std::string a_text = a.String(), b_text = b.String();
  if (a_text == b_text) {
    // The printed fields agree: the branches leave different JS brackets open.
    a_text += " (open JS brackets differ)";
  }
  return ErrorAt(node, "{{" + std::string(node_name) +
                           "}} branches end in different contexts: " + a_text + ", " + b_text);
}

Context Escaper::EscapeList(Context c, ListNode* n) {
  if (n == nullptr) return c;
  for (NodePtr& m : n->nodes) {
    c = Escape(std::move(c), m.get());
    if (c.state == State::kDead) break;
  }
  return c;
}

std::pair<Context, bool> Escaper::EscapeListConditionally(
    Context c, ListNode* n, const std::function<bool(Escaper&, const Context&)>& filter) {
  Escaper e1(pass_);
  e1.range_ = range_;
  e1.tree_ = tree_;
  e1.output_ = output_;
  c = e1.EscapeList(std::move(c), n);
  bool ok = filter && filter(e1, c);
  if (ok) MergeFrom(e1);
  return {std::move(c), ok};
}

void Escaper::MergeFrom(Escaper& other) {
  for (auto& [k, v] : other.output_)
    output_[k] = v;
  copies_used_.insert(other.copies_used_.begin(), other.copies_used_.end());
  called_.insert(other.called_.begin(), other.called_.end());
  for (auto& [k, v] : other.action_edits_)
    action_edits_[k] = std::move(v);
  for (auto& [k, v] : other.template_edits_)
    template_edits_[k] = std::move(v);
  for (auto& [k, v] : other.text_edits_)
    text_edits_[k] = std::move(v);
}

Context Escaper::EscapeTemplateCall(Context c, TemplateNode* n) {
  auto [out, name] = EscapeTree(std::move(c), n, n->name);
  if (name != n->name) template_edits_[n] = std::move(name);
  if (out.state == State::kError && out.err->loc.empty() && out.err->line == 0) {
    // A failure in the text of the called template is reported at the call.
    auto err = std::make_shared<ContextError>(*out.err);
    if (tree_ != nullptr) err->loc = tree_->ErrorContext(*n).first;
    out.err = std::move(err);
  }
  return out;
}

Tree* Escaper::FindTree(const std::string& name, bool& is_copy) {
  is_copy = false;
  if (Tree* t = pass_.set.LookupMutable(name)) return t;
  auto it = pass_.copies.find(name);
  if (it == pass_.copies.end()) return nullptr;
  is_copy = true;
  return it->second.get();
}

std::pair<Context, std::string> Escaper::EscapeTree(Context c, const Node* node,
                                                    const std::string& name) {
  // The name of the copy for this start context.
  std::string dname = c.Mangle(name);
  called_.insert(dname);
  if (auto it = output_.find(dname); it != output_.end()) return {it->second, dname};
  bool is_copy = false;
  Tree* t = FindTree(name, is_copy);
  if (t == nullptr) {
    Context err = ErrorAt(node, "no such template " + QuoteString(name));
    return {err, dname};
  }
  if (dname != name) {
    // Reuse a copy made by an earlier call in the same context, or make one.
    Tree* dt = FindTree(dname, is_copy);
    if (dt == nullptr) {
      auto copy = t->Copy();
      copy->name = dname;
      dt = copy.get();
      pass_.copies[dname] = std::move(copy);
      is_copy = true;
    }
    if (is_copy) copies_used_.insert(dname);
    t = dt;
  }
  return {ComputeOutCtx(std::move(c), t), dname};
}

Context Escaper::ComputeOutCtx(Context c, Tree* t) {
  auto [c1, ok] = EscapeTemplateBody(c, t);
  if (!ok) {
    // Look for a fixed point by assuming c1 as the output context.
    auto [c2, ok2] = EscapeTemplateBody(c1, t);
    if (ok2) {
      c1 = std::move(c2);
      ok = true;
    }
  }
  if (!ok && c1.state != State::kError) {
    const Tree* saved = tree_;
    tree_ = t;
    Context err = ErrorAt(t->root.get(), "cannot compute output context for template " + t->name);
    tree_ = saved;
    return err;
  }
  return c1;
}

std::pair<Context, bool> Escaper::EscapeTemplateBody(Context c, Tree* t) {
  const std::string& tname = t->name;
  auto filter = [&c, &tname](Escaper& e1, const Context& c1) {
    // A failure leaves the input escaper as it was.
    if (c1.state == State::kError) return false;
    // A template that does not call itself has an exact output context.
    if (!e1.called_.contains(tname)) return true;
    // Otherwise the guess must hold.
    return c == c1;
  };
  // Recursive calls take the cached guess instead of recurring without end; assuming the
  // output context equals the input is right most of the time.
  output_[tname] = c;
  const Tree* saved = tree_;
  tree_ = t;
  auto result = EscapeListConditionally(c, t->root.get(), filter);
  tree_ = saved;
  return result;
}

Context Escaper::EscapeText(Context c, TextNode* n) {
  const std::string& s = n->text;
  size_t written = 0, i = 0;
  std::string b;
  while (i != s.size()) {
    auto [c1, nread] = ContextAfterText(c, std::string_view(s).substr(i));
    size_t i1 = i + nread;
    if (c.state == State::kText || c.state == State::kRCDATA) {
      size_t end = i1;
      if (c1.state != c.state) {
        for (size_t j = end; j > i; --j) {
          if (s[j - 1] == '<') {
            end = j - 1;
            break;
          }
        }
      }
      // A `<` that starts no tag is written as &lt; (a doctype is left alone).
      for (size_t j = i; j < end; ++j) {
        if (s[j] == '<') {
          std::string_view rest = std::string_view(s).substr(j);
          bool doctype = rest.size() >= 9;
          if (doctype) {
            static constexpr std::string_view kDoctype = "<!DOCTYPE";
            for (size_t k = 0; k < 9; ++k) {
              char ch = rest[k];
              if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
              if (ch != kDoctype[k]) doctype = false;
            }
          }
          if (!doctype) {
            b.append(s, written, j - written);
            b += "&lt;";
            written = j + 1;
          }
        }
      }
    } else if (IsComment(c.state) && c.delim == Delim::kNone) {
      // Comments are removed. A JS block comment that spans lines still ends a line.
      if (c.state == State::kJSBlockCmt) {
        std::string_view body = std::string_view(s).substr(written, i1 - written);
        bool newline = body.find_first_of("\n\r") != std::string_view::npos ||
                       body.find("\xE2\x80\xA8") != std::string_view::npos ||
                       body.find("\xE2\x80\xA9") != std::string_view::npos;
        b += newline ? '\n' : ' ';
      } else if (c.state == State::kCSSBlockCmt) {
        b += ' ';
      }
      written = i1;
    }
    if (c.state != c1.state && IsComment(c1.state) && c1.delim == Delim::kNone) {
      // Keep the text before the comment's opening.
      size_t cs = i1 - 2;
      if (c1.state == State::kHTMLCmt || c1.state == State::kJSHTMLOpenCmt) {
        cs -= 2;  // "<!--" rather than "/*" or "//"
      } else if (c1.state == State::kJSHTMLCloseCmt) {
        cs -= 1;  // "-->"
      }
      b.append(s, written, cs - written);
      written = i1;
    }
    if (IsInScriptLiteral(c.state) &&
        ContainsSpecialScriptTag(std::string_view(s).substr(i, i1 - i))) {
      b.append(s, written, i - written);
      b += EscapeSpecialScriptTags(std::string_view(s).substr(i, i1 - i));
      written = i1;
    }
    if (i == i1 && c.state == c1.state) {
      return ErrorAt(n, "infinite loop from " + c.String() + " to " + c1.String());
    }
    c = std::move(c1);
    i = i1;
  }
  if (written != 0 && c.state != State::kError) {
    if (!IsComment(c.state) || c.delim != Delim::kNone) b.append(s, written);
    text_edits_[n] = std::move(b);
  }
  return c;
}

void Escaper::EnsurePipelineContains(PipeNode* p, std::vector<std::string> s) {
  if (s.empty()) return;
  Set& set = pass_.set;
  size_t pipeline_len = p->cmds.size();
  if (pipeline_len > 0) {
    CommandNode* last = p->cmds.back().get();
    if (!last->args.empty() && last->args[0]->type == NodeType::kIdentifier) {
      std::string esc = last->args[0]->As<IdentifierNode>()->ident;
      if (IsPredefinedEscaper(esc)) {
        if (p->cmds.size() == 1 && last->args.size() > 1) {
          // {{esc a b}} becomes {{_eval_args_ a b | esc}}, so that esc can be merged with
          // the escapers of the context.
          Pos pos = last->args[0]->pos;
          auto eval = set.NewIdentifier("_eval_args_", pos);
          if (eval) last->args[0] = std::move(eval);
          auto cmd = std::make_unique<CommandNode>(p->pos);
          cmd->args.push_back(set.NewIdentifier(esc, p->pos));
          p->cmds.push_back(std::move(cmd));
          ++pipeline_len;
        }
        // An escaper of the context that the predefined one can stand for is replaced by
        // it; the predefined one then moves to that place.
        bool dup = false;
        for (std::string& name : s) {
          if (NormalizeEscFn(esc) == NormalizeEscFn(name)) {
            name = esc;
            dup = true;
          }
        }
        if (dup) --pipeline_len;
      }
    }
  }
  std::set<std::string, std::less<>> inserted;
  for (size_t i = 0; i < pipeline_len; ++i) {
    const CommandNode* cmd = p->cmds[i].get();
    if (!cmd->args.empty() && cmd->args[0]->type == NodeType::kIdentifier) {
      inserted.insert(std::string(NormalizeEscFn(cmd->args[0]->As<IdentifierNode>()->ident)));
    }
  }
  p->cmds.resize(pipeline_len);
  std::vector<std::string> to_append;
  for (const std::string& name : s) {
    if (!inserted.contains(NormalizeEscFn(name))) to_append.push_back(name);
  }
  // Two or three escapers in a row run as one command: less work per action.
  if (auto chain = AddEscaperChain(set, to_append)) to_append = {*chain};
  for (const std::string& name : to_append) {
    auto cmd = std::make_unique<CommandNode>(p->pos);
    auto ident = set.NewIdentifier(name, p->pos);
    if (!ident) ident = std::make_unique<IdentifierNode>(p->pos, name);
    cmd->args.push_back(std::move(ident));
    p->cmds.push_back(std::move(cmd));
  }
}

void Escaper::Commit() {
  for (auto& [n, s] : action_edits_)
    EnsurePipelineContains(n->pipe.get(), std::move(s));
  for (auto& [n, name] : template_edits_)
    n->name = name;
  for (auto& [n, text] : text_edits_)
    n->text = std::move(text);
  for (const std::string& name : copies_used_) {
    auto it = pass_.copies.find(name);
    if (it != pass_.copies.end() && it->second) pass_.set.AddTree(std::move(it->second));
  }
}

}  // namespace

errors::Result<void> EscapeTemplate(Set& set, const std::string& name) {
  Pass pass{set, {}};
  Escaper e(pass);
  auto [c, unused] = e.EscapeTree(Context{}, nullptr, name);
  (void)unused;
  if (c.err) {
    ContextError err = *c.err;
    err.name = name;
    return errors::Fail(err.Message());
  }
  if (c.state != State::kText) {
    ContextError err;
    err.name = name;
    err.description = "ends in a non-text context: " + c.String();
    return errors::Fail(err.Message());
  }
  e.Commit();
  return {};
}

}  // namespace tmpl::escape
