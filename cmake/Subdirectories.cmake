# gdo_add_every_subdirectory(): adds each folder below the current one that has a CMakeLists.txt,
# so a new tool, test folder or benchmark needs no edit here.
function(gdo_add_every_subdirectory)
  file(GLOB dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir ${dirs})
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
