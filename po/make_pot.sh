#!/usr/bin/env bash
# Writes the template of the "quillon" text domain from the sources: the marked texts of the
# C++ sources (_, N_, dngettext), the conversion script's eval_gettext texts, the desktop
# entry's and the metainfo's translatable fields.
#   po/make_pot.sh OUTPUT.pot [VERSION]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: make_pot.sh OUTPUT.pot [VERSION]" >&2; exit 64; }
output=$(realpath -m -- "$1")
version=${2:-}
cd -- "$(dirname -- "$(readlink -f -- "$0")")/.."

cxx=(
  extension/menu_actions.cpp extension/menu_decisions.h extension/menu_decisions.cpp
  app/compression/compression_options.h app/compression/compression_options_dialog.cpp
  app/compression/compression_run.h app/compression/compression_run.cpp
  app/compression/compression_window.cpp
  app/requests/quillon_delegate.cpp
  worker/event_stream.h
)
common=(--from-code=UTF-8 --add-comments=TRANSLATORS: --sort-by-file --package-name=Quillon
  --package-version="$version" --msgid-bugs-address=https://quillon.org/
  "--copyright-holder=The Quillon developers" -o "$output")
xgettext "${common[@]}" --language=C++ --keyword=_ --keyword=N_ "${cxx[@]}"
xgettext "${common[@]}" --join-existing --language=Shell app/requests/convert_media.sh
xgettext "${common[@]}" --join-existing --language=Desktop packaging/quillon.desktop.in
# AppStream's own rules for its metainfo (the package appstream ships them).
xgettext "${common[@]}" --join-existing --its=/usr/share/gettext/its/metainfo.its packaging/quillon.metainfo.xml.in
