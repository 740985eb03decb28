/*
 * Builds an HTML template from text or a file and renders it. Parse works on one Set in a fixed
 * order: functions, escaper functions, parsing, escaping. Only a set that passed all of it reaches
 * the constructor, which builds the plan from it. Both Execute forms end in ExecuteTo, which runs
 * the set with that plan.
 */
#include "pkg/tmpl/html/template.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pkg/errors/system.hpp"
#include "pkg/tmpl/escape/escape.hpp"
#include "pkg/tmpl/escape/escapers.hpp"

namespace tmpl::html {

namespace {

errors::Result<std::string> ReadWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errors::Fail("open " + path + ": " + errors::SystemMessage(errno));
  std::string text;
  char buf[16384];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the read before any data arrived, so it is simply repeated.
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      int err = errno;
      ::close(fd);
      return errors::Fail("read " + path + ": " + errors::SystemMessage(err));
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

errors::Result<Template> Template::Parse(std::string name, std::string_view text,
                                         const FuncMap& funcs) {
  // The set gets a copy of `name`, which EscapeTemplate needs again below.
  auto set = std::make_unique<Set>(name);
  set->Funcs(funcs);
  escape::AddEscaperFuncs(*set);
  if (auto parsed = set->Parse(text); !parsed) return std::unexpected(parsed.error());
  if (auto escaped = escape::EscapeTemplate(*set, name); !escaped) {
    return std::unexpected(escaped.error());
  }
  return Template(std::move(set));
}

errors::Result<Template> Template::ParseFile(std::string name, const std::string& path,
                                             const FuncMap& funcs) {
  auto text = ReadWholeFile(path);
  if (!text) return std::unexpected(text.error());
  return Parse(std::move(name), *text, funcs);
}

errors::Result<void> Template::ExecuteTo(std::string& out, const Value& data) const {
  return set_->Execute(out, data, plan_.get());
}

errors::Result<std::string> Template::Execute(const Value& data) const {
  std::string out;
  // Only a guess at the capacity, so relaxed order is enough: a stale value from another thread
  // costs at most a reallocation or some spare memory.
  out.reserve(size_hint_->load(std::memory_order_relaxed));
  if (auto done = ExecuteTo(out, data); !done) return std::unexpected(done.error());
  // Reached only on success, so partial output never sets the hint.
  size_hint_->store(out.size(), std::memory_order_relaxed);
  return out;
}

errors::Result<std::string> Template::Execute(const std::map<std::string, Value>& data) const {
  return Execute(Value(Map(data.begin(), data.end())));
}

}  // namespace tmpl::html
