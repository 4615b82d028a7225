# The Debian package (cpack in the build folder; scripts/package): what the install rules put in
# place, for the profile this build was configured with. Depends comes from the libraries the
# program links, plus the media plug-ins that the web view loads at run time.
include(GNUInstallDirs)

set(ZORVA_PACKAGE_CONTACT "ZORVA developers <dev@zorva.invalid>" CACHE STRING "The package's Maintainer field")

install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
# A native package carries its own changelog, compressed as the packaging rules ask.
set(changelog ${CMAKE_BINARY_DIR}/generated/changelog.gz)
add_custom_command(
  OUTPUT ${changelog}
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/cmake/package-changelog > ${changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/package-changelog
  VERBATIM)
add_custom_target(zorva_package_changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorva)
set(CPACK_PACKAGE_VENDOR veltrane)
set(CPACK_PACKAGE_CONTACT "${ZORVA_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Paper stakes on prediction markets, notes and a workspace")
set(CPACK_PACKAGE_DESCRIPTION "A social game of paper stakes on prediction markets, with a notes workspace.")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-libav")
include(CPack)
