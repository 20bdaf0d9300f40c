# Every file-manager module registers here, so that packaging and the install scripts learn
# from one place which modules were built and where each file manager loads its modules.
#
#   quillon_file_manager_module(FILE_MANAGER nemo TARGET quillon_nemo EXTENSION_DIR <dir>)
#
# EXTENSION_DIR comes from the file manager's own build variables (pkg-config or its CMake
# package), never from a path written here.
function(quillon_file_manager_module)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "FILE_MANAGER;TARGET;EXTENSION_DIR" "")
  if(NOT arg_FILE_MANAGER OR NOT arg_TARGET OR NOT arg_EXTENSION_DIR)
    message(FATAL_ERROR "quillon_file_manager_module needs FILE_MANAGER, TARGET and EXTENSION_DIR")
  endif()
  set_property(GLOBAL APPEND PROPERTY QUILLON_FILE_MANAGERS ${arg_FILE_MANAGER})
  set_property(GLOBAL PROPERTY QUILLON_MODULE_TARGET_${arg_FILE_MANAGER} ${arg_TARGET})
  set_property(GLOBAL PROPERTY QUILLON_MODULE_DIR_${arg_FILE_MANAGER} ${arg_EXTENSION_DIR})
endfunction()

# Writes build/file-manager-modules.tsv: one line per module with the file manager's name,
# the module's file name inside the extension bundle and the folder the file manager loads.
function(quillon_write_file_manager_modules_listing)
  get_property(file_managers GLOBAL PROPERTY QUILLON_FILE_MANAGERS)
  set(lines "")
  foreach(file_manager IN LISTS file_managers)
    get_property(target GLOBAL PROPERTY QUILLON_MODULE_TARGET_${file_manager})
    get_property(dir GLOBAL PROPERTY QUILLON_MODULE_DIR_${file_manager})
    string(APPEND lines "${file_manager}\t$<TARGET_FILE_NAME:${target}>\t${dir}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/file-manager-modules.tsv CONTENT "${lines}")
endfunction()
