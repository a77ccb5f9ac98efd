# What is installed, and the Debian package made of it: the player and the arcade's programs,
# nothing else (no libraries, headers, tests or benchmarks). The package declares the shared
# libraries the programs were linked with, found by dpkg-shlibdeps, so that installing it with
# apt-get brings them in on a host of the same Debian release.
include(GNUInstallDirs)

install(TARGETS quorvane arcade-server arcade-match arcade-replay RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Automatic player for a vector-display arcade game, with its stand-in game server")
set(CPACK_PACKAGE_CONTACT "Quorvane developers <quorvane@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
