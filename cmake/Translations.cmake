# The "quillon" text domain: one catalog for the menus, the host's windows, the worker's texts
# as the host shows them and the conversion script's notification, and the translations of the
# desktop entry and the AppStream metainfo.
#
#   cmake --build build --target quillon_pot         regenerate po/quillon.pot from the sources
#   cmake --build build --target quillon_po_update   merge it into every po/<language>.po
#
# Every build compiles the .po files (msgfmt --check) into the bundle's
# Contents/Resources/locale/<language>/LC_MESSAGES/quillon.mo, which the package installs
# with the bundle, and writes the translated desktop entry and metainfo.

find_package(Gettext REQUIRED)
find_program(QUILLON_MSGFMT msgfmt REQUIRED)
# AppStream's own rules for its metainfo files (the package appstream ships them): msgfmt
# finds them by the file's name in <folder>/its.
set(QUILLON_METAINFO_RULES /usr/share/gettext)

set(QUILLON_PO_DIR ${CMAKE_SOURCE_DIR}/po)
file(STRINGS ${QUILLON_PO_DIR}/LINGUAS QUILLON_LANGUAGES REGEX "^[^#]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUILLON_PO_DIR}/LINGUAS)
set(QUILLON_CATALOG_DIR ${QUILLON_RESOURCES_DIR}/locale)

set(pot ${QUILLON_PO_DIR}/quillon.pot)
add_custom_target(quillon_pot COMMAND ${QUILLON_PO_DIR}/make_pot.sh ${pot} ${PROJECT_VERSION} VERBATIM)

set(catalogs)
set(merges)
foreach(language ${QUILLON_LANGUAGES})
  set(po ${QUILLON_PO_DIR}/${language}.po)
  set(mo ${QUILLON_CATALOG_DIR}/${language}/LC_MESSAGES/quillon.mo)
  add_custom_command(OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUILLON_CATALOG_DIR}/${language}/LC_MESSAGES
    COMMAND ${QUILLON_MSGFMT} --check -o ${mo} ${po}
    DEPENDS ${po}
    VERBATIM)
  list(APPEND catalogs ${mo})
  list(APPEND merges COMMAND ${GETTEXT_MSGMERGE_EXECUTABLE} --quiet --update --backup=none ${po} ${pot})
endforeach()
add_custom_target(quillon_po_update ${merges} VERBATIM)

# The desktop entry's template (its host is written in when installing) and the metainfo as
# configured, with every language's Name, Comment, summary and description added.
set(QUILLON_TRANSLATED_DESKTOP_TEMPLATE ${QUILLON_PACKAGING_BINARY}/translated/quillon.desktop.in)
set(QUILLON_TRANSLATED_METAINFO ${QUILLON_PACKAGING_BINARY}/translated/${QUILLON_APPLICATION_ID}.metainfo.xml)
set(po_files)
foreach(language ${QUILLON_LANGUAGES})
  list(APPEND po_files ${QUILLON_PO_DIR}/${language}.po)
endforeach()
add_custom_command(OUTPUT ${QUILLON_TRANSLATED_DESKTOP_TEMPLATE}
  COMMAND ${QUILLON_MSGFMT} --desktop -d ${QUILLON_PO_DIR}
    --template=${QUILLON_PACKAGING_SOURCE}/quillon.desktop.in -o ${QUILLON_TRANSLATED_DESKTOP_TEMPLATE}
  DEPENDS ${po_files} ${QUILLON_PO_DIR}/LINGUAS ${QUILLON_PACKAGING_SOURCE}/quillon.desktop.in
  VERBATIM)
add_custom_command(OUTPUT ${QUILLON_TRANSLATED_METAINFO}
  COMMAND ${CMAKE_COMMAND} -E env GETTEXTDATADIRS=${QUILLON_METAINFO_RULES}
    ${QUILLON_MSGFMT} --xml -d ${QUILLON_PO_DIR}
    --template=${QUILLON_PACKAGING_BINARY}/${QUILLON_APPLICATION_ID}.metainfo.xml -o ${QUILLON_TRANSLATED_METAINFO}
  DEPENDS ${po_files} ${QUILLON_PO_DIR}/LINGUAS ${QUILLON_PACKAGING_BINARY}/${QUILLON_APPLICATION_ID}.metainfo.xml
  VERBATIM)
add_custom_target(quillon_translations ALL DEPENDS ${catalogs} ${QUILLON_TRANSLATED_DESKTOP_TEMPLATE} ${QUILLON_TRANSLATED_METAINFO})

install(DIRECTORY ${QUILLON_CATALOG_DIR} DESTINATION ${QUILLON_INSTALL_BUNDLE}/Contents/Resources
  FILE_PERMISSIONS ${data_permissions} COMPONENT quillon)
