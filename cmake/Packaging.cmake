# Installation layout and the Debian package (`make package`, i.e. cpack -G DEB).
#
#   /opt/plexor/plexor, plexor-cli, zarquin64.so   the programs and the index library,
#                                                  which the loader finds beside them
#   /usr/bin/plexor, /usr/bin/plexor-cli           symbolic links into /opt/plexor
#   /usr/share/applications/plexor.desktop         the menu entry
#   /usr/share/icons/hicolor/256x256/apps/plexor.png
#   /usr/share/doc/plexor/README.md
set(PLEXOR_PROGRAM_DIR opt/plexor)
set(_plexor_links ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_plexor_links})

foreach(program plexor plexor-cli)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${PLEXOR_PROGRAM_DIR})
    file(CREATE_LINK /${PLEXOR_PROGRAM_DIR}/${program} ${_plexor_links}/${program} SYMBOLIC)
    install(FILES ${_plexor_links}/${program} DESTINATION usr/bin)
  endif()
endforeach()
if(TARGET zarquin64)
  install(TARGETS zarquin64 LIBRARY DESTINATION ${PLEXOR_PROGRAM_DIR})
endif()
if(TARGET plexor)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/plexor.desktop DESTINATION usr/share/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/plexor.png
          DESTINATION usr/share/icons/hicolor/256x256/apps)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION usr/share/doc/plexor)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plexor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Mirrors game folders from one drive to another")
set(CPACK_PACKAGE_DESCRIPTION
    "Plexor scans the game folders of a source drive, shows each game with its state and\
 copies only the changed blocks of every waiting game to the target drive, checking each\
 block against the game's index. Window program (plexor) and command line (plexor-cli).")
set(CPACK_PACKAGE_CONTACT "Plexor maintainers <plexor@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Library dependencies are read from the installed programs and the index library.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
