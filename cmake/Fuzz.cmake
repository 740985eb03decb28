# Settings of the fuzz build: clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer on every package.
#
#   vorn_fuzzer(<name> [DEPS <target>...])
#       Builds the *.cpp of the current directory into fuzz_<name>; seeds/ beside them is the
#       seed corpus that fuzz/run.sh starts from.

# Warnings stay on, but clang's set differs from g++'s, which is the one the code is held to.
set(VORN_WARNINGS -Wall -Wextra)
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g)
add_link_options(-fsanitize=address,undefined)
# libstdc++ 12 offers std::expected only when the compiler announces C++20 concepts in full.
# clang 16 implements what <expected> uses but still reports the older value.
add_compile_options(-U__cpp_concepts -D__cpp_concepts=202002L -Wno-builtin-macro-redefined)

function(vorn_fuzzer name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(fuzz_${name} ${sources})
  target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
endfunction()
