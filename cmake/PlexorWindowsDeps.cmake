# Third-party code for the Windows build, all from the folder the Makefile staged
# (PLEXOR_WIN_STAGE): fmt, spdlog and CLI11 header-only, xxhash's header, and GoogleTest
# built for Windows from Debian's source package. No OpenSSL: MD5 comes from the system
# (CNG).
if(NOT PLEXOR_WIN_STAGE)
  message(FATAL_ERROR "PLEXOR_WIN_STAGE must name the staged third-party folder (make windows)")
endif()

add_library(fmt::fmt INTERFACE IMPORTED)
set_target_properties(fmt::fmt PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${PLEXOR_WIN_STAGE}/include
  INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)

add_library(spdlog::spdlog INTERFACE IMPORTED)
set_target_properties(spdlog::spdlog PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${PLEXOR_WIN_STAGE}/include
  INTERFACE_COMPILE_DEFINITIONS "SPDLOG_HEADER_ONLY;SPDLOG_FMT_EXTERNAL"
  INTERFACE_LINK_LIBRARIES fmt::fmt)

add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${PLEXOR_WIN_STAGE}/include)

# xxhash.h (zarquin inlines it) and the other staged headers.
include_directories(SYSTEM ${PLEXOR_WIN_STAGE}/include)

find_package(GTest CONFIG REQUIRED PATHS ${PLEXOR_WIN_STAGE} NO_DEFAULT_PATH)

# Tests run under Wine, in a prefix inside the build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_SOURCE_DIR}/cmake/run_under_wine.sh ${CMAKE_BINARY_DIR}/wine-prefix)

# The UTF-8 code page manifest (cmake/utf8_manifest.rc), linked into every program.
add_library(plexor_utf8_manifest OBJECT ${CMAKE_SOURCE_DIR}/cmake/utf8_manifest.rc)
set_source_files_properties(${CMAKE_SOURCE_DIR}/cmake/utf8_manifest.rc PROPERTIES
  OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/utf8.manifest)
link_libraries(plexor_utf8_manifest)
