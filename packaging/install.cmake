# What `cmake --install` puts where: the programs in bin/, their manual pages, the example
# configurations under share/, and the service units for zirko (one instance per station).
set(STATION_PACKAGE station-tools)
set(CMAKE_INSTALL_DOCDIR share/doc/${STATION_PACKAGE})
include(GNUInstallDirs)

foreach(program zirko vex)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Manual pages, compressed as Debian keeps them when gzip is at hand.
find_program(STATION_GZIP gzip)
set(man_outputs)
foreach(page zirko.1 vex.1)
  set(source ${PROJECT_SOURCE_DIR}/man/${page})
  if(STATION_GZIP)
    set(out ${CMAKE_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND sh -c "'${STATION_GZIP}' -9n -c '${source}' > '${out}'"
      DEPENDS ${source} VERBATIM)
    list(APPEND man_outputs ${out})
  else()
    set(out ${source})
  endif()
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
if(man_outputs)
  add_custom_target(man_pages ALL DEPENDS ${man_outputs})
endif()

# Example configurations: VEX.CFG with a capture to try it on, the LinFBB examples, and the
# init file and settings of a zirko station.
set(examples ${CMAKE_INSTALL_DATADIR}/${STATION_PACKAGE}/examples)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${examples})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/station.ini ${PROJECT_SOURCE_DIR}/packaging/station.env
  DESTINATION ${examples}/zirko)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Service units: the system one under lib/systemd/system, the user one under lib/systemd/user
# (both beside the prefix, where systemd looks for /usr and /usr/local alike).
set(ZIRKO_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}/zirko)
configure_file(${PROJECT_SOURCE_DIR}/packaging/zirko@.service.in
  ${CMAKE_BINARY_DIR}/packaging/system/zirko@.service @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/user/zirko@.service.in
  ${CMAKE_BINARY_DIR}/packaging/user/zirko@.service @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/system/zirko@.service DESTINATION lib/systemd/system)
install(FILES ${CMAKE_BINARY_DIR}/packaging/user/zirko@.service DESTINATION lib/systemd/user)
