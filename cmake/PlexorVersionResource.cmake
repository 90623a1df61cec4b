# plexor_version_resource(target file_name description): the project's version
# (PROJECT_VERSION, four parts) as the VERSIONINFO resource of a Windows program or DLL,
# compiled by windres; platform::FileVersionText reads it back with GetFileVersionInfoW.
set(_plexor_version_rc_template ${CMAKE_CURRENT_LIST_DIR}/version.rc.in)

function(plexor_version_resource target file_name description)
  plexor_version_parts()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(PLEXOR_FILE_TYPE VFT_DLL)
  else()
    set(PLEXOR_FILE_TYPE VFT_APP)
  endif()
  set(PLEXOR_FILE_NAME ${file_name})
  set(PLEXOR_FILE_DESCRIPTION ${description})
  set(out ${CMAKE_BINARY_DIR}/version_resource/${target}.rc)
  configure_file(${_plexor_version_rc_template} ${out} @ONLY)
  target_sources(${target} PRIVATE ${out})
endfunction()
