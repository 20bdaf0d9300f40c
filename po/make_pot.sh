#!/usr/bin/env bash
# Writes the template of the "quillon" text domain from the sources: the marked texts of the
# C++ sources (_, N_, dngettext), the bundled scripts' eval_gettext texts, the desktop entry's
# and the metainfo's translatable fields.
#   po/make_pot.sh OUTPUT.pot [VERSION]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: make_pot.sh OUTPUT.pot [VERSION]" >&2; exit 64; }
output=$(realpath -m -- "$1")
version=${2:-}
cd -- "$(dirname -- "$(readlink -f -- "$0")")/.."

# Every source of the programs and modules, found in the tree: xgettext keeps only the marked
# texts, so a new file that marks one cannot be left out. Tests and benchmarks show no text.
mapfile -t cxx < <(find app extension shared worker -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort)
mapfile -t scripts < <(find app -type f -name '*.sh' | LC_ALL=C sort)
common=(--from-code=UTF-8 --add-comments=TRANSLATORS: --sort-by-file --package-name=Quillon
  --package-version="$version" --msgid-bugs-address=https://quillon.org/
  "--copyright-holder=The Quillon developers" -o "$output")
xgettext "${common[@]}" --language=C++ --keyword=_ --keyword=N_ "${cxx[@]}"
xgettext "${common[@]}" --join-existing --language=Shell "${scripts[@]}"
xgettext "${common[@]}" --join-existing --language=Desktop packaging/quillon.desktop.in
# AppStream's own rules for its metainfo (the package appstream ships them).
xgettext "${common[@]}" --join-existing --its=/usr/share/gettext/its/metainfo.its packaging/quillon.metainfo.xml.in
