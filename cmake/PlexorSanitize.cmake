# PLEXOR_SANITIZE=address builds everything (engine, index library, tests, programs) with
# AddressSanitizer and UndefinedBehaviorSanitizer; PLEXOR_SANITIZE=thread with
# ThreadSanitizer. Empty (the default) builds without instrumentation.
set(PLEXOR_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")
set_property(CACHE PLEXOR_SANITIZE PROPERTY STRINGS "" address thread)

if(PLEXOR_SANITIZE STREQUAL "address")
  set(plexor_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
elseif(PLEXOR_SANITIZE STREQUAL "thread")
  set(plexor_sanitize_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT PLEXOR_SANITIZE STREQUAL "")
  message(FATAL_ERROR "PLEXOR_SANITIZE must be empty, address or thread, not ${PLEXOR_SANITIZE}")
endif()

if(plexor_sanitize_flags)
  add_compile_options(${plexor_sanitize_flags})
  # GCC's flow analysis sees the sanitizers' instrumentation and reports uninitialised
  # values that are not there (in <regex>, among others); -Werror would stop the build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
  add_link_options(${plexor_sanitize_flags})
  # Tests that time themselves or count rounds read this to scale down.
  add_compile_definitions(PLEXOR_SANITIZE_BUILD=1)
endif()
