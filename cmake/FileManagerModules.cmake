# Every file-manager module registers here, so that packaging and the install scripts learn
# from one place which modules were built and where each file manager loads its modules.
#
#   quillon_file_manager_module(FILE_MANAGER nemo TARGET quillon_nemo EXTENSION_DIR <dir>
#                               [DISPLAY_NAME Nemo] [ENHANCES nemo] [DEPENDS "pkg (>= 1)"...])
#
# EXTENSION_DIR comes from the file manager's own build variables (pkg-config or its CMake
# package), never from a path written here; a relative one is taken below /usr.
# The rest feeds the module's Debian package quillon-<FILE_MANAGER>:
#   DISPLAY_NAME  how users know the file manager (default: FILE_MANAGER)
#   ENHANCES      the file manager's Debian package (default: FILE_MANAGER)
#   DEPENDS       Debian dependencies beyond the libraries the module links, which
#                 dpkg-shlibdeps finds by itself (default: none)
function(quillon_file_manager_module)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "FILE_MANAGER;TARGET;EXTENSION_DIR;DISPLAY_NAME;ENHANCES" "DEPENDS")
  if(NOT arg_FILE_MANAGER OR NOT arg_TARGET OR NOT arg_EXTENSION_DIR)
    message(FATAL_ERROR "quillon_file_manager_module needs FILE_MANAGER, TARGET and EXTENSION_DIR")
  endif()
  if(NOT arg_FILE_MANAGER MATCHES "^[a-z0-9][a-z0-9.+-]*$")
    message(FATAL_ERROR "quillon_file_manager_module: FILE_MANAGER '${arg_FILE_MANAGER}' cannot name a Debian package")
  endif()
  if(NOT arg_DISPLAY_NAME)
    set(arg_DISPLAY_NAME ${arg_FILE_MANAGER})
  endif()
  if(NOT arg_ENHANCES)
    set(arg_ENHANCES ${arg_FILE_MANAGER})
  endif()
  set_property(GLOBAL APPEND PROPERTY QUILLON_FILE_MANAGERS ${arg_FILE_MANAGER})
  set_property(GLOBAL PROPERTY QUILLON_MODULE_TARGET_${arg_FILE_MANAGER} ${arg_TARGET})
  set_property(GLOBAL PROPERTY QUILLON_MODULE_DIR_${arg_FILE_MANAGER} ${arg_EXTENSION_DIR})
  set_property(GLOBAL PROPERTY QUILLON_MODULE_DISPLAY_NAME_${arg_FILE_MANAGER} ${arg_DISPLAY_NAME})
  set_property(GLOBAL PROPERTY QUILLON_MODULE_ENHANCES_${arg_FILE_MANAGER} ${arg_ENHANCES})
  set_property(GLOBAL PROPERTY QUILLON_MODULE_DEPENDS_${arg_FILE_MANAGER} "${arg_DEPENDS}")
endfunction()

# Writes build/file-manager-modules.tsv: one line per module with the file manager's name,
# the module's file name inside the extension bundle and the folder the file manager loads.
# The extension bundle carries the same listing, so that an installed copy of Quillon.app
# can place its modules without the build tree (scripts/install-extension).
function(quillon_write_file_manager_modules_listing)
  get_property(file_managers GLOBAL PROPERTY QUILLON_FILE_MANAGERS)
  set(lines "")
  foreach(file_manager IN LISTS file_managers)
    get_property(target GLOBAL PROPERTY QUILLON_MODULE_TARGET_${file_manager})
    get_property(dir GLOBAL PROPERTY QUILLON_MODULE_DIR_${file_manager})
    string(APPEND lines "${file_manager}\t$<TARGET_FILE_NAME:${target}>\t${dir}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/file-manager-modules.tsv CONTENT "${lines}")
  file(GENERATE OUTPUT ${QUILLON_EXTENSION_BUNDLE}/Contents/Resources/file-manager-modules.tsv CONTENT "${lines}")
endfunction()
