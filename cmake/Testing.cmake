# gdo_add_gtest(NAME SOURCES... LIBS...): one GoogleTest executable, its tests listed in CTest.
function(gdo_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock gdo_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "GDO_SOURCE_DIR=${PROJECT_SOURCE_DIR};GDO_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()
