#pragma once

#include <optional>
#include <string>

#include "pkg/errors/error.hpp"
#include "pkg/gen/walk.hpp"

// The five walks of the generator, in the order GeneratePages runs them. Each visits every
// file under dir and hands it to its pass's per-file step; the step takes the files of its
// kind (page templates for pass 1, generated templates for passes 2 to 5) and returns
// success, without reading, for every other file. The first failure stops the walk.
namespace gen {

// Pass 1: scopes every page template and writes its generated template.
errors::Result<> processTemplate(const std::string& dir);
// Pass 2: expands the part elements of every generated template.
errors::Result<> processPartials(const std::string& dir);
// Pass 3: applies the layout of every generated template.
errors::Result<> processLayout(const std::string& dir);
// Pass 4: makes the WebP variants of the marked images.
errors::Result<> ProcessImg(const std::string& dir);
// Pass 5: removes the tags of the block elements left over, keeping their content.
errors::Result<> cleanBlocks(const std::string& dir);

// The per-file step of one pass.
using FileStep = errors::Result<> (*)(const std::string& path);

// The walk callback every pass shares: a failure the walk met is returned, a directory is
// walked into, and any other entry goes to processFile.
errors::Result<> walk(const std::string& path, const std::optional<FileInfo>& info,
                      const std::optional<errors::Error>& error, FileStep processFile);

// Walks dir with walk and the given step; the walk's result is the pass's result.
errors::Result<> runPass(const std::string& dir, FileStep processFile);

// Passes 3 to 5 go on after a failed write, but the page is then left as an earlier pass wrote
// it, so the run must not count as a success: the failure is printed at once and kept, and
// GeneratePages returns the first one kept after its last pass.
void keepWriteFailure(const errors::Result<>& written);
// The first write failure kept since the last call, which forgets it.
std::optional<errors::Error> takeWriteFailure();

// A failed part or layout element of the generated template at path, with the author's file and
// line of the element added: "open app/parts/x.gen.tpl: no such file or directory (<part
// src="/app/parts/x.tpl"> in app/route/home/index.tpl:3)". Unchanged when it is not found.
errors::Error withElementOrigin(errors::Error failure, const std::string& path,
                                std::string_view tag, const std::string& src);

namespace templates {
errors::Result<> processFile(const std::string& path);
}
namespace partials {
errors::Result<> processFile(const std::string& path);
}
namespace layouts {
errors::Result<> processFile(const std::string& path);
}
namespace images {
errors::Result<> processFile(const std::string& path);
}
namespace blocks {
errors::Result<> processFile(const std::string& path);
}

}  // namespace gen
