# Helpers that keep every package, test and benchmark directory to a few lines.
#
#   vorn_package(<name> [DEPS <target>...])
#       Builds the *.cpp of the current directory into the static library vorn_<name>.
#       Includes are written from the repository root: #include "pkg/http/router.hpp".
#   vorn_test(<name> [DEPS <target>...] [LABELS <label>...] [NEEDS_BINARY])
#       Builds the *_test.cpp of the current directory into test_<name> and registers
#       every GoogleTest case with CTest. NEEDS_BINARY makes the built program's path
#       available as the macro VORN_BINARY and builds the program first.
#       Such tests also run only after the example application was generated in the
#       repository root (the fixture of tests/fixtures) and never while that happens: the
#       home page reads the generated template beside its handler's source file.
#       The label "concurrency" also puts the program into the target concurrency_tests, the
#       set that scripts/test.sh builds and runs under ThreadSanitizer.
#   vorn_benchmark(<name> [DEPS <target>...])
#       Builds the *_bench.cpp of the current directory into bench_<name>.
#
# <name> is the directory's path below pkg/, tests/ or bench/ with "_" for "/" (pkg/gen/css is
# vorn_gen_css, tests/http/mux_concurrency is test_http_mux_concurrency), so that a target
# names where it is built from; configuring stops at a name that does not.

if(BUILD_TESTING)
  include(GoogleTest)
endif()

# g++ 12 reports false -Wrestrict overlaps inside std::string at -O2 and above (its bug 105329),
# which -Werror would turn into failed release builds.
set(VORN_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Werror
    -Wno-restrict)

# Stops configuring unless name is the current directory's path below root, "_" for "/".
function(vorn_check_name name root)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/${root} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" expected "${rel}")
  if(NOT rel MATCHES "^\\.\\." AND NOT name STREQUAL expected)
    message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: the name is ${expected}, not ${name}")
  endif()
endfunction()

function(vorn_package name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  vorn_check_name(${name} pkg)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(vorn_${name} STATIC ${sources})
  # Installed, the headers are below include/ with the same pkg/... paths.
  target_include_directories(vorn_${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                                                 $<INSTALL_INTERFACE:include>)
  target_compile_options(vorn_${name} PRIVATE ${VORN_WARNINGS})
  target_link_libraries(vorn_${name} PUBLIC ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY VORN_PACKAGES vorn_${name})
endfunction()

function(vorn_test name)
  cmake_parse_arguments(ARG "NEEDS_BINARY" "" "DEPS;LABELS" ${ARGN})
  vorn_check_name(${name} tests)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  add_executable(test_${name} ${sources})
  target_compile_options(test_${name} PRIVATE ${VORN_WARNINGS})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(test_${name} PRIVATE
    VORN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(ARG_NEEDS_BINARY)
    add_dependencies(test_${name} vorn)
    target_compile_definitions(test_${name} PRIVATE VORN_BINARY="$<TARGET_FILE:vorn>")
  endif()
  if("concurrency" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY VORN_CONCURRENCY_TESTS test_${name})
  endif()
  set(labels ${name} ${ARG_LABELS})
  set(fixtures "")
  if(ARG_NEEDS_BINARY)
    set(fixtures FIXTURES_REQUIRED generated_app)
  endif()
  gtest_discover_tests(test_${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT 600 ${fixtures})
endfunction()

function(vorn_benchmark name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  vorn_check_name(${name} bench)
  if(NOT TARGET benchmark::benchmark)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp)
  add_executable(bench_${name} ${sources})
  target_compile_options(bench_${name} PRIVATE ${VORN_WARNINGS})
  target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark_main)
endfunction()

# Adds every directory below <root> that holds a CMakeLists.txt, in path order, so a new
# package, test or benchmark directory needs no edit here.
function(vorn_add_tree root)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${root}/CMakeLists.txt)
  list(SORT lists)
  foreach(list_file ${lists})
    get_filename_component(dir ${list_file} DIRECTORY)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
    if(rel MATCHES "node_modules")
      continue()
    endif()
    add_subdirectory(${dir} ${PROJECT_BINARY_DIR}/${rel})
  endforeach()
endfunction()
