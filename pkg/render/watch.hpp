#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "pkg/errors/error.hpp"

namespace render {

// Watches a directory tree with inotify, subdirectories made later included, and calls back on
// its own thread once changes have settled: after the first change that counts, the call waits
// until quiet has passed without another (a burst of saves gives one call), and at most
// longest in all.
class TreeWatch {
 public:
  // Whether a change of the file at path (below the root, "app/x/page.tpl") counts.
  using Filter = std::function<bool(const std::string& path)>;
  using Settled = std::function<void()>;

  static errors::Result<std::unique_ptr<TreeWatch>> Start(const std::string& root, Filter filter,
                                                          Settled settled,
                                                          std::chrono::milliseconds quiet,
                                                          std::chrono::milliseconds longest);
  ~TreeWatch();
  TreeWatch(const TreeWatch&) = delete;
  TreeWatch& operator=(const TreeWatch&) = delete;

 private:
  struct State;
  explicit TreeWatch(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace render
