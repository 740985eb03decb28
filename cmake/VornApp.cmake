# vorn_add_app(<name> SOURCES <file>...)
#     Builds the program <name> from Vorn's entry point and the application's sources, which
#     define app::Init, app::Middleware and app::Routes (see the README, "Your own
#     application"). The program runs from the directory that holds the application's app/.
# VORN_APP_MAIN (the entry point's source) and the target Vorn::framework are set by whoever
# includes this file: Vorn's own build, or its installed CMake package.

function(vorn_add_app name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "vorn_add_app(${name}): SOURCES missing")
  endif()
  add_executable(${name} ${VORN_APP_MAIN} ${ARG_SOURCES})
  target_compile_features(${name} PRIVATE cxx_std_23)
  target_link_libraries(${name} PRIVATE Vorn::framework)
endfunction()
