# The file managers Quillon has a module for, how each is found, and which modules a build
# makes. Packaging and the install scripts learn from here which modules were built and
# where each file manager loads its modules.
#
# Each file manager has the option QUILLON_WITH_<NAME> (NAUTILUS, NEMO, CAJA, THUNAR,
# DOLPHIN). It is on by default when the file manager's development files are found; a
# module that is asked for and cannot be built stops the configure with the package to install.

# The umbrella target: builds every module; its QUILLON_MODULE_TARGETS lists them.
add_custom_target(quillon_file_manager_modules)

# quillon_find_file_manager(<file manager> <api targets var> <extension dir var> <display name var>)
#
# Looks up the file manager's extension API and decides QUILLON_WITH_<NAME>. When the module
# is to be built, sets <api targets var> to the targets a module links and <extension dir var>
# to the folder the file manager loads modules from, as the file manager's own build files
# say; otherwise sets both empty. <display name var> gets how users know the file manager. The API's imported targets belong to the calling directory;
# the GLib ones are global, since the module tests load the modules through them. For Dolphin,
# QUILLON_DOLPHIN_KF_MAJOR in the caller's scope says which KDE Frameworks were found (5 or 6),
# chosen by the cache variable QUILLON_DOLPHIN_KF (auto, 6 or 5).
function(quillon_find_file_manager file_manager api_var dir_var name_var)
  set(found FALSE)
  set(api "")
  set(dir "")
  if(file_manager STREQUAL "dolphin")
    set(display_name Dolphin)
    # Dolphin is a KDE Frameworks 6 and Qt 6 program since Plasma 6, a KF5 and Qt 5 one before;
    # the module is built on the frameworks of the Dolphin found, KF6 first.
    set(QUILLON_DOLPHIN_KF auto CACHE STRING "KDE Frameworks the Dolphin module is built on: auto (6, else 5), 6 or 5")
    set_property(CACHE QUILLON_DOLPHIN_KF PROPERTY STRINGS auto 6 5)
    if(QUILLON_DOLPHIN_KF STREQUAL "auto")
      set(kf_versions 6 5)
    elseif(QUILLON_DOLPHIN_KF MATCHES "^[56]$")
      set(kf_versions ${QUILLON_DOLPHIN_KF})
    else()
      message(FATAL_ERROR "QUILLON_DOLPHIN_KF is '${QUILLON_DOLPHIN_KF}'; it takes auto, 6 or 5")
    endif()
    # Debian's development packages for each.
    set(kf6_dev_packages "libkf6kio-dev libkf6windowsystem-dev qt6-base-dev extra-cmake-modules")
    set(kf5_dev_packages "libkf5kio-dev libkf5windowsystem-dev qtbase5-dev extra-cmake-modules")
    set(looked_for "")
    set(dev_packages "")
    find_package(ECM QUIET NO_MODULE)
    if(ECM_FOUND)
      list(APPEND CMAKE_MODULE_PATH ${ECM_MODULE_PATH})
    endif()
    foreach(kf IN LISTS kf_versions)
      set(what "KDE Frameworks ${kf} KIO (CMake packages ECM, Qt${kf}, KF${kf}KIO, KF${kf}CoreAddons, KF${kf}WindowSystem)")
      list(APPEND looked_for "${what}")
      list(APPEND dev_packages "${kf${kf}_dev_packages}")
      # KDE Frameworks' package files pick their Qt by this variable.
      set(QT_MAJOR_VERSION ${kf})
      # KIO first: where it is missing, nothing of that version is loaded, whose package files
      # would keep the other version's from being found.
      if(ECM_FOUND)
        find_package(KF${kf}KIO QUIET)
      endif()
      if(KF${kf}KIO_FOUND)
        find_package(Qt${kf} QUIET COMPONENTS Core Widgets)
        find_package(KF${kf}CoreAddons QUIET)
        find_package(KF${kf}WindowSystem QUIET)
      endif()
      if(ECM_FOUND AND Qt${kf}_FOUND AND KF${kf}KIO_FOUND AND KF${kf}CoreAddons_FOUND AND KF${kf}WindowSystem_FOUND)
        set(found TRUE)
        set(api KF${kf}::KIOWidgets KF${kf}::CoreAddons KF${kf}::WindowSystem Qt${kf}::Widgets)
        set(QUILLON_DOLPHIN_KF_MAJOR ${kf} PARENT_SCOPE)
        # KIO loads file-item-action plugins from kf<N>/kfileitemaction below Qt's plugin folder.
        include(ECMQueryQt)
        ecm_query_qt(plugin_dir QT_INSTALL_PLUGINS)
        set(dir ${plugin_dir}/kf${kf}/kfileitemaction)
        set(looked_for "${what}")
        set(dev_packages "${kf${kf}_dev_packages}")
        break()
      endif()
    endforeach()
    list(JOIN looked_for " or " looked_for)
    list(JOIN dev_packages " or " dev_packages)
  else()
    # <name>_api: pkg-config module, its variable naming the extension folder, Debian's
    # development package, display name, and the prefix of the imported target PkgConfig::<prefix>
    set(nautilus_api libnautilus-extension-4 extensiondir libnautilus-extension-dev "GNOME Files" NAUTILUS)
    set(nemo_api libnemo-extension extensiondir libnemo-extension-dev Nemo NEMO)
    set(caja_api libcaja-extension extensiondir libcaja-extension-dev Caja CAJA)
    set(thunar_api thunarx-3 extensionsdir libthunarx-3-dev Thunar THUNARX)
    if(NOT DEFINED ${file_manager}_api)
      message(FATAL_ERROR "quillon_find_file_manager: no file manager '${file_manager}'")
    endif()
    list(GET ${file_manager}_api 0 pc_module)
    list(GET ${file_manager}_api 1 pc_dir_variable)
    list(GET ${file_manager}_api 2 dev_packages)
    list(GET ${file_manager}_api 3 display_name)
    list(GET ${file_manager}_api 4 prefix)
    set(looked_for "pkg-config module ${pc_module}")
    pkg_check_modules(${prefix} QUIET IMPORTED_TARGET GLOBAL ${pc_module})
    if(${prefix}_FOUND)
      set(found TRUE)
      set(api PkgConfig::${prefix})
      pkg_get_variable(dir ${pc_module} ${pc_dir_variable})
    endif()
  endif()

  string(TOUPPER ${file_manager} option_name)
  set(option_name QUILLON_WITH_${option_name})
  option(${option_name} "Build the ${display_name} module (needs ${dev_packages})" ${found})
  if(${option_name} AND NOT found)
    message(FATAL_ERROR "${option_name} is on, but ${looked_for} was not found. "
      "Install ${dev_packages} (Debian), or configure with -D${option_name}=OFF to build without the ${display_name} module.")
  elseif(${option_name} AND NOT dir)
    message(FATAL_ERROR "${looked_for} names no extension folder for ${display_name}")
  elseif(${option_name})
    message(STATUS "${display_name} module: on, loaded from ${dir}")
  elseif(found)
    message(STATUS "${display_name} module: off (${option_name}=OFF)")
    set(api "")
    set(dir "")
  else()
    message(STATUS "${display_name} module: off, ${looked_for} not found (Debian: ${dev_packages})")
  endif()
  set(${api_var} "${api}" PARENT_SCOPE)
  set(${dir_var} "${dir}" PARENT_SCOPE)
  set(${name_var} "${display_name}" PARENT_SCOPE)
endfunction()

#   quillon_file_manager_module(FILE_MANAGER nemo TARGET quillon_nemo EXTENSION_DIR <dir>
#                               [DISPLAY_NAME Nemo] [ENHANCES nemo] [DEPENDS "pkg (>= 1)"...])
#
# Registers a built module. EXTENSION_DIR comes from quillon_find_file_manager, never from a
# path written here; a relative one is taken below /usr. The facts become properties of the
# module's target; the rest feeds the module's Debian package quillon-<FILE_MANAGER>:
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
  set_target_properties(${arg_TARGET} PROPERTIES
    QUILLON_FILE_MANAGER ${arg_FILE_MANAGER}
    QUILLON_EXTENSION_DIR ${arg_EXTENSION_DIR}
    QUILLON_DISPLAY_NAME "${arg_DISPLAY_NAME}"
    QUILLON_ENHANCES ${arg_ENHANCES}
    QUILLON_DEBIAN_DEPENDS "${arg_DEPENDS}")
  set_property(TARGET quillon_file_manager_modules APPEND PROPERTY QUILLON_MODULE_TARGETS ${arg_TARGET})
  add_dependencies(quillon_file_manager_modules ${arg_TARGET})
endfunction()

# The targets of the modules this build makes, in the order they were registered.
function(quillon_file_manager_module_targets out)
  get_target_property(targets quillon_file_manager_modules QUILLON_MODULE_TARGETS)
  if(NOT targets)
    set(targets "")
  endif()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Writes build/file-manager-modules.tsv: one line per module with the file manager's name,
# the module's file name inside the extension bundle and the folder the file manager loads.
# The extension bundle carries the same listing, so that an installed copy of Quillon.app
# can place its modules without the build tree (scripts/install-extension).
function(quillon_write_file_manager_modules_listing)
  quillon_file_manager_module_targets(targets)
  set(lines "")
  foreach(target IN LISTS targets)
    get_target_property(file_manager ${target} QUILLON_FILE_MANAGER)
    get_target_property(dir ${target} QUILLON_EXTENSION_DIR)
    string(APPEND lines "${file_manager}\t$<TARGET_FILE_NAME:${target}>\t${dir}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/file-manager-modules.tsv CONTENT "${lines}")
  file(GENERATE OUTPUT ${QUILLON_EXTENSION_BUNDLE}/Contents/Resources/file-manager-modules.tsv CONTENT "${lines}")
endfunction()
