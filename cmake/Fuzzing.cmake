# A build whose every object carries libFuzzer's coverage hooks beside the sanitizers, so a fuzz
# target links the project's libraries by name; the programs other than the fuzz targets leave
# libFuzzer out and the sanitizer runtime's stand-ins take the hooks. Only clang has libFuzzer.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "GDO_FUZZ needs clang++ (CMAKE_CXX_COMPILER=clang++): only clang has libFuzzer")
endif()
add_compile_options(-fsanitize=fuzzer-no-link)

# Every fuzz target, so that one build target makes them all.
add_custom_target(gdo_fuzzers)

# gdo_add_fuzzer(NAME SOURCES... LIBS...): one libFuzzer program, the fuzz support headers beside
# the project's.
function(gdo_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} gdo_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES GDO_FUZZER ON)
  add_dependencies(gdo_fuzzers ${name})
endfunction()
