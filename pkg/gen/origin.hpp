#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where the text of a generated template came from in the files the author wrote. The passes
// rewrite a page through its partials and layouts, so a line of index.gen.tpl may hold the
// author's line 7 of index.tpl at line 19, or a line of a partial. The generated line is found
// again in the author's files by its actions and its text, so no pass needs to carry positions.
namespace gen {

struct Origin {
  std::string file;  // the author's template, relative to the working directory
  int line = 0;      // from 1
};

// "app/route/home/index.tpl:7".
std::string ToString(const Origin& origin);

// The page template a generated template is made from: its first ".gen.tpl" back to ".tpl".
std::string PageTemplateOf(std::string_view generatedPath);

// The author's files that make up the page: the page template, then every partial and layout
// its part and layout elements name (as the generator reads them, below the working directory),
// and theirs in turn, each once.
std::vector<std::string> AuthorFilesOf(const std::string& pageTemplate);

// The line of the author's files that line (from 1) of the generated template holds. Nothing
// when the line cannot be read or is found nowhere.
std::optional<Origin> OriginOf(const std::string& generatedPath, int line);

// A template failure of the generated template at generatedPath ("template: index.gen.tpl:19:
// ...", "html/template:index.gen.tpl:19:5: ...") with the author's file and line added at its
// end: "... (app/route/home/index.tpl:7)". Unchanged when it names no line of that template or
// the line is found nowhere.
std::string WithOrigin(const std::string& message, const std::string& generatedPath);

// The first element <tag ... src="src"> in files, in their order, with its line.
std::optional<Origin> ElementOrigin(const std::vector<std::string>& files, std::string_view tag,
                                    std::string_view src);

}  // namespace gen
