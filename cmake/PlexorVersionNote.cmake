# plexor_version_note(target): embeds the project's version (PROJECT_VERSION, four parts)
# in an ELF note of `target`, where platform::FileVersionText reads it back from the file.
set(_plexor_version_note_template ${CMAKE_CURRENT_LIST_DIR}/version_note.c.in)

# plexor_version_parts(): PLEXOR_VERSION_MAJOR, _MINOR, _PATCH and _TWEAK in the caller's
# scope, from PROJECT_VERSION, a missing part as 0 (the note here and the Windows resource).
macro(plexor_version_parts)
  foreach(part MAJOR MINOR PATCH TWEAK)
    set(PLEXOR_VERSION_${part} ${PROJECT_VERSION_${part}})
    if(PLEXOR_VERSION_${part} STREQUAL "")
      set(PLEXOR_VERSION_${part} 0)
    endif()
  endforeach()
endmacro()

function(plexor_version_note target)
  plexor_version_parts()
  set(out ${CMAKE_BINARY_DIR}/version_note/${target}_version_note.c)
  configure_file(${_plexor_version_note_template} ${out} @ONLY)
  target_sources(${target} PRIVATE ${out})
endfunction()
