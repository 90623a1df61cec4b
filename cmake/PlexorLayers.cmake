# plexor_layer(<folder> [TARGET <name>] [OBJECT] SOURCES <files...> [PUBLIC <deps...>] [PRIVATE <deps...>])
#
# One static library per folder of src/ (plexor_<folder> unless TARGET names it). Its include
# root in the build tree holds a link to its own folder only, so `#include "<folder>/x.h"`
# resolves for the folder itself and for the layers it links, and an include of any other
# layer (one above it, or one beside it) is not found: the build refuses it. OBJECT makes an
# object library, for sources that must all be linked (commands that register themselves).
function(plexor_layer folder)
  cmake_parse_arguments(L "OBJECT" "TARGET" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  if(NOT L_TARGET)
    set(L_TARGET plexor_${folder})
  endif()
  set(root ${PROJECT_BINARY_DIR}/layers/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  if(L_OBJECT)
    add_library(${L_TARGET} OBJECT ${L_SOURCES})
  else()
    add_library(${L_TARGET} STATIC ${L_SOURCES})
  endif()
  plexor_warnings(${L_TARGET})
  target_include_directories(${L_TARGET} PUBLIC ${root})
  target_link_libraries(${L_TARGET} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
endfunction()
