# The Windows build: what runs without libcurl and Qt, which have no packaged Windows builds here.
# It holds the platform layer, the channel and the state machine, with their tests, which CTest
# runs under wine64.
include(cmake/Warnings.cmake)
find_package(Threads REQUIRED)
add_link_options(-static)
# Windows 10 and later.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00)

add_library(nlohmann_json INTERFACE)
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
target_compile_options(nlohmann_json INTERFACE -idirafter ${GDO_HEADER_ONLY_INCLUDE_DIR})

set(INSTALL_GTEST OFF)
add_subdirectory(${GDO_GOOGLETEST_SOURCE_DIR} googletest EXCLUDE_FROM_ALL)

enable_testing()
include(GoogleTest)
include(cmake/Testing.cmake)

add_subdirectory(src/platform)
add_subdirectory(src/common)
add_subdirectory(src/channel)
add_subdirectory(src/fsm)
add_subdirectory(tests/windows)
