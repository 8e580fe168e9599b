# A Debian package of the installation, built by CPack in the build tree:
#   cmake -S . -B build-pkg -DCMAKE_INSTALL_PREFIX=/usr -DSTATION_TESTS=OFF
#   cmake --build build-pkg -j && (cd build-pkg && cpack -G DEB)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${STATION_PACKAGE})
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_VENDOR "vex and zirko")
set(CPACK_PACKAGE_CONTACT "vex and zirko maintainers <station-tools@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "packet-radio station tools: the TNC driver zirko and the capture splitter vex")
set(CPACK_PACKAGE_DESCRIPTION "zirko makes this computer the TNC that a packet terminal or mailbox program
(LinFBB, for example) drives: KQ firmware commands and WA8DED host mode on a
pseudo-terminal or a socket, an AX.25 link layer with DAMA slave support, a
monitor, and KISS TNCs on serial lines or TCP (Dire Wolf's KISS port).

vex lists, extracts or deletes the messages in the capture file a terminal
program recorded while its user read mail on a packet-radio mailbox.")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "direwolf, fbb")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# The library dependencies from the programs themselves, when dpkg-shlibdeps is there.
find_program(STATION_SHLIBDEPS dpkg-shlibdeps)
if(STATION_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
include(CPack)
