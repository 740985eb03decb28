#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "pkg/errors/error.hpp"

namespace gen {

// Reads the whole file. Failures read like "open app/x.tpl: no such file or directory".
errors::Result<std::string> ReadFile(const std::string& path);

// Replaces the file's content with data as one step: data goes to a temporary file in the same
// directory, written whole and closed, and only then renamed over the file, so a reader sees the
// old content or the new, never a part, and a write the disk has no room for leaves the old
// file. (Bringing everything to the disk is left to one SyncFileSystem at the end of a run: a
// flush per file costs a disk round trip each, seconds for a hundred pages.) On failure the old
// file stays as it was and the temporary file is removed. A newly created file gets permission bits
// 0655 (before the process's file-creation mask); an existing file keeps its own. A symbolic link
// stays and its target is replaced. No directory is created.
errors::Result<> WriteFile(const std::string& path, std::string_view data);

// Flushes the file system that holds dir to the disk (syncfs), reporting a failure of the
// writes that were still on their way ("sync app: no space left on device").
errors::Result<> SyncFileSystem(const std::string& dir);

// The write(2) that WriteFile calls, replaceable so that tests can make the disk fill up;
// nullptr restores write(2). Returns the call that was in place.
using WriteCall = ssize_t (*)(int fd, const void* data, std::size_t size);
WriteCall SetWriteCallForTesting(WriteCall call);

}  // namespace gen
