# `cmake --install` lays out the programs, the desktop entry, the icons, the manual pages and the
# package's documents; `cpack` makes a .deb of them. Only a build with a version is packaged: a
# development build has none, and its addresses point at the local dev server.
if(GDO_BUILD_GUI)
  # The desktop entry runs the wrapper, which starts the launcher beside it in the player's game
  # directory. Both are the game's programs and go where games go; the tools stay in bin.
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/glimmerdale-online DESTINATION games)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/gdo-launcher.desktop DESTINATION share/applications)
  foreach(size 48 64 128 256)
    install(FILES ${PROJECT_BINARY_DIR}/resources/rendered/resources/icons/watch-icon-${size}.png
            DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME gdo-launcher.png)
  endforeach()
  set(manual_pages glimmerdale-online.6 gdo-launcher.6 gdo-patch.1 gdo-release.1)
else()
  set(manual_pages gdo-patch.1 gdo-release.1)
endif()

set(package_name glimmerdale-launcher)
set(package_maintainer "Glimmerdale Online <support@glimmerdale.example>")
set(packaging_dir ${PROJECT_BINARY_DIR}/packaging)
string(TIMESTAMP package_date "%a, %d %b %Y %H:%M:%S +0000" UTC)  # honours SOURCE_DATE_EPOCH

# gzip_document(SOURCE.in NAME DESTINATION): fills in the version and installs NAME.gz.
function(gzip_document source name destination)
  configure_file(${source} ${packaging_dir}/${name} @ONLY)
  add_custom_command(OUTPUT ${packaging_dir}/${name}.gz
    COMMAND gzip -9 -n -f -k ${packaging_dir}/${name}
    DEPENDS ${packaging_dir}/${name}
    VERBATIM)
  set(compressed ${compressed} ${packaging_dir}/${name}.gz PARENT_SCOPE)
  install(FILES ${packaging_dir}/${name}.gz DESTINATION ${destination})
endfunction()

set(compressed "")
foreach(page ${manual_pages})
  string(REGEX MATCH "[0-9]$" section ${page})
  gzip_document(${PROJECT_SOURCE_DIR}/packaging/man/${page}.in ${page} share/man/man${section})
endforeach()
gzip_document(${PROJECT_SOURCE_DIR}/packaging/changelog.in changelog share/doc/${package_name})
add_custom_target(gdo-package-documents ALL DEPENDS ${compressed})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION share/doc/${package_name})

if("${GDO_VERSION}" STREQUAL "")
  return()
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${package_name})
set(CPACK_PACKAGE_VENDOR "Glimmerdale Online")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Glimmerdale Online launcher and content patcher")
set(CPACK_PACKAGE_DESCRIPTION "\
Players start the launcher instead of the game. It brings the game's files\n\
up to date from the download mirrors, logs the player in and starts the game.\n\
gdo-patch checks or repairs an installation without the window; gdo-release\n\
prepares a release for the mirrors.")
set(CPACK_PACKAGE_VERSION ${GDO_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${package_maintainer}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's text font.
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-liberation)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
