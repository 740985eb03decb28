// The vorn-render tool: a template file and JSON data in, the page on standard output, a
// failure on standard error with exit status 1.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace {

struct Outcome {
  // The tool's exit code, or -1 when it did not exit normally, such as when a signal ended it.
  int status;
  std::string out;
  std::string err;
};

// A file that cannot be opened reads as an empty string, so a missing capture file looks the same
// as no output.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class VornRender : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    return temp_.Write(name, text);
  }

  // Runs the tool in a child process with both streams sent to files in the temporary directory.
  // Files need no draining while the child runs, unlike pipes, so the parent can simply wait and
  // then read them.
  Outcome Execute(const std::vector<std::string>& args) {
    std::string out = dir_ + "/stdout", err = dir_ + "/stderr";
    pid_t pid = fork();
    if (pid == 0) {
      // Codes 99 and 98 mark a failed redirect and a failed exec, apart from the 0 and 1 the tests
      // expect of the tool. _exit ends the forked copy without running the test program's exit
      // handlers.
      if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(99);
      std::vector<char*> argv{const_cast<char*>(VORN_RENDER)};
      // The pointers borrow from args, which outlives the execv call. execv needs the program name
      // first and a null pointer last.
      for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      // Returns only on failure; on success the tool replaces this process.
      execv(VORN_RENDER, argv.data());
      _exit(98);
    }
    int status = 0;
    // Must come before the files are read, or the output could be incomplete.
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
  }

  // Must stay declared before dir_, because members are initialised in declaration order and dir_
  // takes its value from temp_.path().
  testsupport::TempDir temp_;
  const std::string dir_ = temp_.path();
};

TEST_F(VornRender, RendersWithJSONData) {
  // One page covers several contexts: the unquoted title gains quotes and writes its space as
  // &#32;, the $html object passes through as markup, and null prints nothing in text but null in
  // the script.
  std::string page = Write("page.tpl",
                           "<a href=\"{{.u}}\" title={{.t}}>{{.h}}</a>{{range .l}}[{{.}}]{{end}}"
                           "<script>var x = {{.l}}, n = {{.n}};</script>{{.missing}}");
  std::string data = Write("data.json",
                           R"({"u": "javascript:x", "t": "a b", "h": {"$html": "<b>ok</b>"},
                               "l": [1, "<", true, null], "n": 2.5})");
  Outcome r = Execute({page, data});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "<a href=\"#ZgotmplZ\" title=a&#32;b><b>ok</b></a>[1][&lt;][true][]"
            "<script>var x = [1,\"\\u003c\",true,null], n =  2.5 ;</script>");
  EXPECT_EQ(r.err, "");
}

// An object with a single $ key selects a content kind for its string. The $url value keeps its
// javascript: scheme, yet its parentheses still become %28 and %29; the other kinds appear
// unchanged in their matching contexts.
TEST_F(VornRender, TrustedKindsFromJSON) {
  std::string page = Write("k.tpl",
                           "<a href=\"{{.url}}\" {{.attr}} style=\"{{.css}}\" onclick=\"{{.js}}\">"
                           "<script>var s = '{{.jsstr}}';</script><img srcset=\"{{.srcset}}\">");
  std::string data = Write("k.json", R"json({"url": {"$url": "javascript:go()"},
      "attr": {"$attr": "dir=\"rtl\""}, "css": {"$css": "color: red"}, "js": {"$js": "f()"},
      "jsstr": {"$jsstr": "a\\nb"}, "srcset": {"$srcset": "/a.png 1x, /b.png 2x"}})json");
  Outcome r = Execute({page, data});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "<a href=\"javascript:go%28%29\" dir=\"rtl\" style=\"color: red\" onclick=\"f()\">"
            "<script>var s = 'a\\nb';</script><img srcset=\"/a.png 1x, /b.png 2x\">");
}

TEST_F(VornRender, WithoutDataDotIsAnEmptyMap) {
  // Only a template path is passed. A lookup of .a prints nothing and len gives 0, hence xy0.
  Outcome r = Execute({Write("p.tpl", "x{{.a}}y{{len .}}")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "xy0");
}

TEST_F(VornRender, FailuresGoToStandardError) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // With x true the text ends inside an open <a tag, otherwise in plain text, so the two branches
  // cannot agree on a context.
  std::string bad = Write("bad.tpl", "{{if .x}}<a{{end}}");
  std::string good = Write("good.tpl", "{{.}}");
  std::string json = Write("bad.json", "{\"a\": ");
  const std::vector<Case> cases{
      {{dir_ + "/nope.tpl"}, "open " + dir_ + "/nope.tpl: no such file or directory\n"},
      {{bad}, "html/template:bad.tpl:1:5: {{if}} branches end in different contexts"},
      {{good, json}, json + ": invalid JSON data\n"},
      {{}, "usage: vorn-render TEMPLATE [DATA.json]\n"},
  };
  for (const Case& c : cases) {
    Outcome r = Execute(c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.out, "");
    // rfind from position 0 can match only at the start, so this is a prefix test. It lets the
    // branch error carry further detail after the expected words.
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  }
}

}  // namespace
