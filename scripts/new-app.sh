#!/usr/bin/env bash
# Lays out a new Vorn application in DIR (which must not exist yet or be empty): its CMake
# project, the wiring (app::Init, Middleware, Routes), a home page and the runtime directories.
#
#   bash scripts/new-app.sh DIR [NAME]     # NAME: the program's name, DIR's last part by default
#   cd DIR && cmake -S . -B build -DCMAKE_PREFIX_PATH=<Vorn's install prefix> && cmake --build build
#   ./build/NAME 3000                      # from DIR, which holds the application's app/
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 DIR [NAME]" >&2
  exit 2
fi
dir=$1
name=${2:-$(basename "$dir")}
if ! [[ $name =~ ^[A-Za-z][A-Za-z0-9_-]*$ ]]; then
  echo "$0: the program name must be letters, digits, - and _ (got '$name'); give NAME" >&2
  exit 2
fi
if [ -e "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
  echo "$0: $dir exists and is not empty" >&2
  exit 1
fi
mkdir -p "$dir/app/route/home" "$dir/app/pub/css" "$dir/app/pub/gen"

cat >"$dir/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project($name LANGUAGES CXX)

set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release)
endif()

find_package(Vorn REQUIRED)

file(GLOB_RECURSE app_sources CONFIGURE_DEPENDS app/*.cpp)
vorn_add_app($name SOURCES \${app_sources})
target_include_directories($name PRIVATE \${CMAKE_CURRENT_SOURCE_DIR})
CMAKE

cat >"$dir/.gitignore" <<'IGNORE'
/build/
*.gen.tpl
/app/pub/css/app.gen.css
/app/pub/gen/*
IGNORE

cat >"$dir/app/app.hpp" <<'CPP'
#pragma once

namespace app {

// Generates the application's pages under app/.
void Init();
// Registers the application's middleware chain.
void Middleware();
// Registers the application's routes with the roles each requires.
void Routes();

}  // namespace app
CPP

cat >"$dir/app/app.cpp" <<'CPP'
#include "app/app.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/route/home/home.hpp"
#include "pkg/logger/fatal.hpp"
#include "pkg/render/generation.hpp"
#include "pkg/sec/middleware.hpp"
#include "pkg/sec/secure.hpp"
#include "pkg/sess/config.hpp"
#include "pkg/sess/middleware.hpp"
#include "pkg/vorn/middleware.hpp"

namespace app {

void Init() {
  render::GeneratePages("app");
}

void Middleware() {
  // The session signing key: set VORN_SECRET (32 bytes or more) in production.
  auto source = sess::UseSecret(std::getenv("VORN_SECRET"), "VORN_SECRET");
  if (!source) logger::Fatal(source.error().message);
  vorn::AddMiddleware(sess::Middleware);
  vorn::AddMiddleware(sec::Middleware);
}

void Routes() {
  sec::Route("GET /{$}", {"Everyone"}, home::Index);
}

}  // namespace app
CPP

cat >"$dir/app/route/home/home.hpp" <<'CPP'
#pragma once

#include "pkg/vorn/request.hpp"
#include "pkg/vorn/response.hpp"

namespace home {

// The home page, rendered from index.tpl beside this source file.
void Index(vorn::Req& req, vorn::Res res);

}  // namespace home
CPP

cat >"$dir/app/route/home/home.cpp" <<'CPP'
#include "app/route/home/home.hpp"

#include "pkg/render/render.hpp"

namespace home {

void Index(vorn::Req& req, vorn::Res res) {
  render::Props props{{"Greeting", tmpl::Value(std::string(req.Query("name")))}};
  render::Send(res, render::Template("./index.tpl", req, props));
}

}  // namespace home
CPP

cat >"$dir/app/route/home/index.tpl" <<'TPL'
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Hello from Vorn</title>
<link rel="stylesheet" href="/app/pub/css/app.gen.css">
</head>
<body>
<h1 class="title" id="title">Hello, {{if .Greeting}}{{.Greeting}}{{else}}{{.Sess.User_name}}{{end}}</h1>
<p>Edit <code>app/route/home/index.tpl</code> and restart the program.</p>
<style>
.title { color: #2c4a3e; }
</style>
</body>
</html>
TPL

echo "created $dir: cd $dir && cmake -S . -B build -DCMAKE_PREFIX_PATH=<Vorn's prefix> && cmake --build build && ./build/$name 3000"
