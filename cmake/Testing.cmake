# gdo_add_gtest(NAME SOURCES... LIBS... [LABELS...] [COST SECONDS] [ONE_PROCESS]): one GoogleTest
# executable, its tests listed in CTest one by one; with ONE_PROCESS they are one CTest test that
# runs them all in one process, for a suite whose shared set-up costs more than its tests. COST,
# about the seconds a test takes, lets the longest start first on a clean build.
function(gdo_add_gtest name)
  cmake_parse_arguments(ARG "ONE_PROCESS" "COST" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock gdo_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(NOT ARG_COST)
    set(ARG_COST 0)
  endif()
  set(environment "GDO_SOURCE_DIR=${PROJECT_SOURCE_DIR};GDO_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(ARG_ONE_PROCESS)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" COST ${ARG_COST} ENVIRONMENT "${environment}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${ARG_LABELS}" COST ${ARG_COST} ENVIRONMENT "${environment}")
  endif()
endfunction()
