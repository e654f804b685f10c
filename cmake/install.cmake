# What `cmake --install` puts on a system and what `cpack -G DEB` packs: the
# commands, the desktop program with its menu entry, icon, file type and
# AppStream metainfo, and a man page per command. Development tools
# (vornal-genpass), tests and benchmarks are never installed.
set(VORNAL_APP_ID org.vornal.Decoder)
set(vornal_dist ${CMAKE_CURRENT_SOURCE_DIR}/dist)
set(vornal_generated ${CMAKE_CURRENT_BINARY_DIR}/generated)

# -- commands and their man pages --
set(vornal_commands vornal-decode)
if(TARGET vornal-archive)
  list(APPEND vornal_commands vornal-archive)
endif()
if(TARGET vornal-decoder)
  list(APPEND vornal_commands vornal-decoder)
endif()
install(TARGETS ${vornal_commands} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

foreach(command IN LISTS vornal_commands)
  configure_file(man/${command}.1 ${vornal_generated}/man/${command}.1 @ONLY)
  install(FILES ${vornal_generated}/man/${command}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# -- the ground-station service: a template unit per station, its system user
#    (created by the package's postinst through sysusers.d) and an example of
#    the station's configuration file --
if(TARGET vornal-archive)
  install(FILES ${vornal_dist}/vornal-receive@.service DESTINATION lib/systemd/system)
  install(FILES ${vornal_dist}/vornal.sysusers DESTINATION lib/sysusers.d RENAME vornal.conf)
  install(FILES ${vornal_dist}/receive-STATION.conf DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vornal-decoder/examples)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${vornal_dist}/debian/postinst ${vornal_dist}/debian/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

# -- desktop integration of the desktop program --
if(TARGET vornal-decoder)
  install(FILES ${vornal_dist}/${VORNAL_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # The .kss file type, so that file managers offer the program for KISS files.
  install(FILES ${vornal_dist}/${VORNAL_APP_ID}.mime.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME ${VORNAL_APP_ID}.xml)
  configure_file(${vornal_dist}/${VORNAL_APP_ID}.metainfo.xml.in
                 ${vornal_generated}/${VORNAL_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${vornal_generated}/${VORNAL_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  install(FILES ${vornal_dist}/${VORNAL_APP_ID}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  # Menus that cannot scale SVG take fixed sizes, drawn from the one SVG.
  find_program(VORNAL_RSVG_CONVERT rsvg-convert)
  if(VORNAL_RSVG_CONVERT)
    set(vornal_icons)
    foreach(size 48 128 256)
      set(png ${vornal_generated}/icons/${size}x${size}/${VORNAL_APP_ID}.png)
      add_custom_command(
        OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${vornal_generated}/icons/${size}x${size}
        COMMAND ${VORNAL_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${vornal_dist}/${VORNAL_APP_ID}.svg
        DEPENDS ${vornal_dist}/${VORNAL_APP_ID}.svg
        COMMENT "Drawing the ${size}x${size} icon"
        VERBATIM)
      list(APPEND vornal_icons ${png})
      install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    add_custom_target(vornal_icons ALL DEPENDS ${vornal_icons})
  else()
    message(WARNING "rsvg-convert (Debian: librsvg2-bin) not found: only the SVG icon is installed")
  endif()
endif()

# -- the Debian package: cpack -G DEB in the build folder --
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vornal-decoder)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VORNAL-1 ground-station team")
set(CPACK_PACKAGE_CONTACT "VORNAL-1 ground-station team <gs@vornal1.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Decoder and viewer for the beacons of the VORNAL-1 CubeSat")
set(CPACK_PACKAGE_DESCRIPTION
    "Decodes KISS files of VORNAL-1 beacon frames into 364 engineering values, shows them "
    "record by record, charts them and exports CSV files and a telemetry report. Contains "
    "the desktop program vornal-decoder and the batch command vornal-decode.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# vornal-decoder_<version>_<arch>.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vornal1.example.org/")
# Depends taken from the libraries the binaries link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
