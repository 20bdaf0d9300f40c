# Debian packages: `cmake --build build --target package` writes build/quillon_<version>_<arch>.deb
# with the whole bundle, and one quillon-<file manager>_<version>_<arch>.deb per registered
# file-manager module.
#
# The bundle stays whole under /usr/lib/quillon/Quillon.app: each module's real file lives in
# the bundle's extension folder, because the module finds the host from its own real location,
# and the file manager's extension folder holds a relative link to it. Both belong to root and
# to the module's package, so no one but root can change what a file manager loads.
#
# Every installed path is relative to the install prefix (GNUInstallDirs), and files that name
# an installed path are written at install time, so that `cmake --install build --prefix DIR`
# gives a tree whose desktop entry and links lead into DIR. The packages install into /usr.

set(QUILLON_APPLICATION_ID org.quillon.Quillon)
set(QUILLON_PACKAGE_PREFIX /usr)
set(QUILLON_INSTALL_BUNDLE ${CMAKE_INSTALL_LIBDIR}/quillon/Quillon.app)
set(QUILLON_INSTALL_EXTENSION_DIR ${QUILLON_INSTALL_BUNDLE}/Contents/PlugIns/QuillonExtension.appex/Contents/MacOS)
set(QUILLON_PACKAGING_SOURCE ${CMAKE_SOURCE_DIR}/packaging)
set(QUILLON_PACKAGING_BINARY ${CMAKE_BINARY_DIR}/packaging)
set(data_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Writes a symbolic link at install time; the target is relative, so that the link holds in
# the staging tree, the package and the installed system alike.
function(quillon_install_link link_dir link_name target component)
  install(CODE "
    set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${link_dir}\")
    file(MAKE_DIRECTORY \"\${dir}\")
    file(CREATE_LINK \"${target}\" \"\${dir}/${link_name}\" SYMBOLIC)"
    COMPONENT ${component})
endfunction()

# Links a system program into the bundle at install time: relative when the program lies
# below the install prefix (the packages: /usr/bin), else to its absolute path.
function(quillon_install_program_link link_dir link_name program component)
  install(CODE "
    set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${link_dir}\")
    set(target \"${program}\")
    file(RELATIVE_PATH below_prefix \"\${CMAKE_INSTALL_PREFIX}\" \"\${target}\")
    if(NOT below_prefix MATCHES \"^[.][.]/\")
      file(RELATIVE_PATH target \"\${CMAKE_INSTALL_PREFIX}/${link_dir}\" \"\${target}\")
    endif()
    file(MAKE_DIRECTORY \"\${dir}\")
    file(CREATE_LINK \"\${target}\" \"\${dir}/${link_name}\" SYMBOLIC)"
    COMPONENT ${component})
endfunction()

# A path below the package prefix, relative to it; empty when it lies outside.
function(quillon_path_below_prefix path out)
  if(IS_ABSOLUTE "${path}")
    file(RELATIVE_PATH path ${QUILLON_PACKAGE_PREFIX} ${path})
    if(path MATCHES "^\\.\\./")
      set(path "")
    endif()
  endif()
  set(${out} ${path} PARENT_SCOPE)
endfunction()

# Per-package documentation: Debian wants the copyright and changelog in every package.
function(quillon_install_package_docs package component)
  install(FILES ${QUILLON_PACKAGING_SOURCE}/copyright ${QUILLON_PACKAGING_BINARY}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} PERMISSIONS ${data_permissions} COMPONENT ${component})
endfunction()

# Data files made from templates: the changelog (compressed as Debian wants it) and the
# metainfo, which names the application id. The desktop file names the installed host, so it
# is written when installing (cmake/DesktopEntry.cmake).
configure_file(${QUILLON_PACKAGING_SOURCE}/changelog.in ${QUILLON_PACKAGING_BINARY}/changelog @ONLY)
configure_file(${QUILLON_PACKAGING_SOURCE}/quillon.metainfo.xml.in
  ${QUILLON_PACKAGING_BINARY}/${QUILLON_APPLICATION_ID}.metainfo.xml @ONLY)
add_custom_command(
  OUTPUT ${QUILLON_PACKAGING_BINARY}/changelog.gz
  COMMAND gzip -9 -n -c ${QUILLON_PACKAGING_BINARY}/changelog > ${QUILLON_PACKAGING_BINARY}/changelog.gz
  DEPENDS ${QUILLON_PACKAGING_BINARY}/changelog
  VERBATIM)
add_custom_target(quillon_package_data ALL DEPENDS ${QUILLON_PACKAGING_BINARY}/changelog.gz)
include(${CMAKE_CURRENT_LIST_DIR}/Translations.cmake)

# The application: the bundle, its desktop entry (a name, an icon and the application id; it
# handles no URL scheme), the icon and the AppStream metainfo.
install(TARGETS Quillon RUNTIME DESTINATION ${QUILLON_INSTALL_BUNDLE}/Contents/MacOS COMPONENT quillon)
install(TARGETS Shrinkmill RUNTIME DESTINATION ${QUILLON_INSTALL_BUNDLE}/Contents/Resources COMPONENT quillon)
install(TARGETS QuillonExtension RUNTIME DESTINATION ${QUILLON_INSTALL_EXTENSION_DIR} COMPONENT quillon)
install(PROGRAMS ${QUILLON_RESOURCES_DIR}/convert_media.sh
  DESTINATION ${QUILLON_INSTALL_BUNDLE}/Contents/Resources COMPONENT quillon)
install(FILES ${QUILLON_RESOURCES_DIR}/convert_media.formats
  DESTINATION ${QUILLON_INSTALL_BUNDLE}/Contents/Resources COMPONENT quillon)
quillon_install_program_link(${QUILLON_INSTALL_BUNDLE}/Contents/Resources ffmpeg ${QUILLON_FFMPEG} quillon)
quillon_install_program_link(${QUILLON_INSTALL_BUNDLE}/Contents/Resources ffprobe ${QUILLON_FFPROBE} quillon)
set(desktop_entry ${QUILLON_PACKAGING_BINARY}/installed/${QUILLON_APPLICATION_ID}.desktop)
install(CODE "
  set(QUILLON_DESKTOP_TEMPLATE \"${QUILLON_TRANSLATED_DESKTOP_TEMPLATE}\")
  set(QUILLON_DESKTOP_ENTRY \"${desktop_entry}\")
  set(QUILLON_APPLICATION_ID ${QUILLON_APPLICATION_ID})
  set(QUILLON_HOST \"\${CMAKE_INSTALL_PREFIX}/${QUILLON_INSTALL_BUNDLE}/Contents/MacOS/Quillon\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/DesktopEntry.cmake\")"
  COMPONENT quillon)
install(FILES ${desktop_entry}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications PERMISSIONS ${data_permissions} COMPONENT quillon)
install(FILES ${QUILLON_PACKAGING_SOURCE}/quillon.svg RENAME ${QUILLON_APPLICATION_ID}.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps PERMISSIONS ${data_permissions} COMPONENT quillon)
install(FILES ${QUILLON_TRANSLATED_METAINFO}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo PERMISSIONS ${data_permissions} COMPONENT quillon)
quillon_install_package_docs(quillon quillon)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillon)
set(CPACK_PACKAGE_VENDOR "The Quillon developers")
set(CPACK_PACKAGE_CONTACT "Quillon developers <quillon@quillon.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX ${QUILLON_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quillon.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_QUILLON_PACKAGE_NAME quillon)
# What runs rather than links: the worker and the conversion script run Debian's ffmpeg and
# ffprobe through the bundle's links (5.1 or later: the video passes use -fps_mode; Debian's
# ffmpeg carries the epoch 7); the conversion script reports through notify-send. On a Wayland
# desktop whose XWayland the host cannot reach, it runs on Qt's Wayland platform.
set(CPACK_DEBIAN_QUILLON_PACKAGE_DEPENDS "ffmpeg (>= 7:5.1)")
set(CPACK_DEBIAN_QUILLON_PACKAGE_RECOMMENDS "libnotify-bin, qt6-wayland")
set(CPACK_COMPONENT_QUILLON_DESCRIPTION "convert audio and compress videos from the file manager
Quillon adds media actions to the context menu of GNOME Files (Nautilus),
Nemo, Caja, Thunar and Dolphin: convert audio or video files to MP3, M4A or
WAV, or compress videos so that each fits below 10, 20, 50 or 100 MB or a
size of your choice. Everything runs on this computer with ffmpeg, and the
originals are never changed.
.
This package holds the application that does the work and a command-line
front for other file managers and scripts. Install the package for your file
manager (quillon-nautilus, for example) to get the menu.")

quillon_file_manager_module_targets(module_targets)
set(CPACK_COMPONENTS_ALL quillon)
foreach(target IN LISTS module_targets)
  get_target_property(file_manager ${target} QUILLON_FILE_MANAGER)
  get_target_property(extension_dir ${target} QUILLON_EXTENSION_DIR)
  get_target_property(display_name ${target} QUILLON_DISPLAY_NAME)
  get_target_property(enhances ${target} QUILLON_ENHANCES)
  get_target_property(depends ${target} QUILLON_DEBIAN_DEPENDS)
  set(package quillon-${file_manager})
  string(TOUPPER ${file_manager} component)
  quillon_path_below_prefix(${extension_dir} extension_dir)
  if(NOT extension_dir)
    # A file manager built into another prefix cannot load from a Debian package's folders.
    message(WARNING "No package ${package}: its extension folder lies outside ${QUILLON_PACKAGE_PREFIX}")
    continue()
  endif()

  install(TARGETS ${target} LIBRARY DESTINATION ${QUILLON_INSTALL_EXTENSION_DIR}
    PERMISSIONS ${data_permissions} COMPONENT ${file_manager})
  file(RELATIVE_PATH bundle_from_extension_dir
    ${QUILLON_PACKAGE_PREFIX}/${extension_dir} ${QUILLON_PACKAGE_PREFIX}/${QUILLON_INSTALL_EXTENSION_DIR})
  quillon_install_link(${extension_dir} "$<TARGET_FILE_NAME:${target}>"
    "${bundle_from_extension_dir}/$<TARGET_FILE_NAME:${target}>" ${file_manager})
  quillon_install_package_docs(${package} ${file_manager})

  list(APPEND CPACK_COMPONENTS_ALL ${file_manager})
  set(CPACK_COMPONENT_${component}_DEPENDS quillon)
  set(CPACK_DEBIAN_${component}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${component}_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_${component}_PACKAGE_ENHANCES ${enhances})
  if(depends)
    list(JOIN depends ", " depends)
    set(CPACK_DEBIAN_${component}_PACKAGE_DEPENDS "${depends}")
  endif()
  set(CPACK_COMPONENT_${component}_DESCRIPTION "Quillon's media actions in the context menu of ${display_name}
This package adds Quillon's actions to the context menu of ${display_name}:
convert audio or video files to MP3, M4A or WAV, or compress videos below a
size limit. Restart ${display_name} after installing it.")
endforeach()

include(CPack)
