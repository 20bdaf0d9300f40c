# Runs at install time: writes the desktop entry for the host at its installed place.
#   QUILLON_DESKTOP_TEMPLATE  packaging/quillon.desktop.in
#   QUILLON_DESKTOP_ENTRY     the file to write
#   QUILLON_APPLICATION_ID    the application id the entry names
#   QUILLON_HOST              the installed host's absolute path

# Exec= takes a program path bare unless it holds a reserved character; then it is
# double-quoted with \ " ` $ escaped, and the desktop file's string escaping doubles every
# backslash once more. "%" is written "%%" either way.
if(QUILLON_HOST MATCHES "\n")
  message(FATAL_ERROR "The install prefix holds a line feed, which a desktop entry cannot name")
endif()
set(exec "${QUILLON_HOST}")
if(exec MATCHES "[ \t\"'\\\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "%" "%%" exec "${exec}")

set(QUILLON_INSTALLED_HOST "${exec}")
configure_file("${QUILLON_DESKTOP_TEMPLATE}" "${QUILLON_DESKTOP_ENTRY}" @ONLY)
