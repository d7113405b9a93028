# Warnings for the project's own targets only; third-party headers are system includes.
add_library(gdo_warnings INTERFACE)
target_compile_options(gdo_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wconversion -Wsign-conversion -Wnull-dereference -Wimplicit-fallthrough
  $<$<BOOL:${GDO_WARNINGS_AS_ERRORS}>:-Werror>)
