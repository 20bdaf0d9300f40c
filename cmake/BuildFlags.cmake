# Compiler and linker flags of this project's own targets, as usage requirements of one
# interface target instead of directory-wide options: the system's imported targets and
# anything a parent project builds stay untouched.
#
# QUILLON_SANITIZE and QUILLON_FUZZ instrument every target, libraries included, because a
# sanitizer misses or misreports what crosses into uninstrumented code of ours.

add_library(quillon_build_flags INTERFACE)
target_compile_options(quillon_build_flags INTERFACE -Wall -Wextra)
if(QUILLON_SANITIZE OR QUILLON_FUZZ)
  target_compile_options(quillon_build_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(quillon_build_flags INTERFACE -fsanitize=address,undefined)
endif()
if(QUILLON_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUILLON_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++ or the fuzz preset")
  endif()
  # Coverage feedback for the production code too; only the fuzz targets link libFuzzer's main.
  target_compile_options(quillon_build_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()

# Links quillon_build_flags into every target that compiles or links, in this directory and
# all below it; called once at the end of the top-level list, so that a target added
# anywhere gets the flags without a line of its own.
function(quillon_apply_build_flags)
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        target_link_libraries(${target} PRIVATE quillon_build_flags)
      endif()
    endforeach()
  endwhile()
endfunction()
