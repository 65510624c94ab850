# Installation (GNUInstallDirs) and the Debian package (CPack): the executable, its module, a desktop
# entry, icons, a manual page and AppStream metadata. The version is the project's (also --version's).
include(GNUInstallDirs)

# The day of this version, for the manual page, the AppStream release and the package's changelog.
set(HALVORA_RELEASE_DATE "2026-12-13")
set(HALVORA_CHANGELOG_DATE "Sun, 13 Dec 2026 12:00:00 +0000")
set(HALVORA_MAINTAINER "Halvora maintainers <maintainers@halvora.invalid>" CACHE STRING
    "The package's maintainer, as name <address>")
set(HALVORA_SCREENSHOT_URL "https://halvora.invalid/screenshot.png" CACHE STRING
    "Where the AppStream metadata says the screenshot is published")

# The module's installed folder as seen from the executable's folder: the last place it is looked for.
file(RELATIVE_PATH HALVORA_DATA_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/halvora)
target_compile_definitions(halvora_show PRIVATE HALVORA_DATA_FROM_BIN="${HALVORA_DATA_FROM_BIN}")

set(packaging ${CMAKE_SOURCE_DIR}/packaging)
set(generated ${CMAKE_BINARY_DIR}/packaging)
configure_file(${packaging}/halvora.6.in ${generated}/halvora.6 @ONLY)
configure_file(${packaging}/halvora.metainfo.xml.in ${generated}/halvora.metainfo.xml @ONLY)
configure_file(${packaging}/changelog.in ${generated}/changelog @ONLY)

# Icons drawn from the emblem by halvora-assets; the manual page and the changelog compressed as
# Debian keeps them (gzip -9n: no name or time stamp, so the bytes do not depend on the build).
set(icons)
foreach(size 48 128 256)
  list(APPEND icons ${generated}/icons/${size}x${size}/apps/halvora.png)
endforeach()
add_custom_command(OUTPUT ${icons}
  COMMAND halvora-assets icons ${generated}/icons
  DEPENDS halvora-assets
  COMMENT "Drawing the icons"
  VERBATIM)
foreach(name halvora.6 changelog)
  add_custom_command(OUTPUT ${generated}/${name}.gz
    COMMAND gzip -9nc ${generated}/${name} > ${generated}/${name}.gz
    DEPENDS ${generated}/${name}
    VERBATIM)
endforeach()
add_custom_target(halvora_install_files ALL DEPENDS ${icons} ${generated}/halvora.6.gz ${generated}/changelog.gz)

install(TARGETS halvora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${HALVORA_ASSETS_DIR}/music/wenmoor.it DESTINATION ${CMAKE_INSTALL_DATADIR}/halvora)
install(FILES ${packaging}/halvora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${generated}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${generated}/halvora.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${generated}/halvora.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${packaging}/copyright ${generated}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB: halvora_VERSION_amd64.deb, its dependencies found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME halvora)
set(CPACK_PACKAGE_VENDOR "Halvora maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time audiovisual demo drawn and composed in code")
set(CPACK_PACKAGE_DESCRIPTION
    "Halvora plays its own tracker module and draws a fixed sequence of
software-rendered effects to it: additive triangles, blits and crossfades, a
ray-cast textured sphere, a light-ray burst, a diffusion-warp grid, animated
picture clips, spinning arrows and sprite bands, every one switched, timed and
modulated by the music's position and loudness. Every picture and every note
is generated from code.")
set(CPACK_PACKAGE_CONTACT "${HALVORA_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)  # "games" is for programs in /usr/games
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
