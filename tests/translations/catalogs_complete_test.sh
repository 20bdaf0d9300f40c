#!/usr/bin/env bash
# Every language in po/LINGUAS translates every text the sources mark today: the template is
# made afresh from the sources (not the committed one, which may lag), merged into each
# catalog, and the result may hold no untranslated, empty or fuzzy entry.
#   catalogs_complete_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
rm -rf -- "$work"
mkdir -p -- "$work"
"$source_dir/po/make_pot.sh" "$work/quillon.pot"

status=0
languages=0
while read -r language; do
  case $language in ''|'#'*) continue ;; esac
  languages=$((languages + 1))
  po="$source_dir/po/$language.po"
  [ -f "$po" ] || { echo "FAIL $language: no $po"; status=1; continue; }
  msgmerge --quiet --no-fuzzy-matching "$po" "$work/quillon.pot" -o "$work/$language.po"
  # Source texts without an entry arrive untranslated; "msgstr" empty counts the same.
  missing=$(msgattrib --untranslated --no-obsolete --no-wrap "$work/$language.po" | grep -c '^msgid ' || true)
  fuzzy=$(msgattrib --only-fuzzy --no-obsolete --no-wrap "$work/$language.po" | grep -c '^msgid ' || true)
  # msgattrib prints the header entry too when it prints anything.
  [ "$missing" -le 1 ] || { echo "FAIL $language: $((missing - 1)) untranslated:"; msgattrib --untranslated --no-obsolete "$work/$language.po" | grep '^msgid' | tail -n +2; status=1; }
  [ "$fuzzy" -le 1 ] || { echo "FAIL $language: $((fuzzy - 1)) fuzzy"; status=1; }
  msgfmt --check --statistics -o /dev/null "$work/$language.po" 2>&1 | sed "s/^/$language: /"
done < "$source_dir/po/LINGUAS"
[ "$languages" -gt 0 ] || { echo "FAIL: po/LINGUAS names no language"; status=1; }
exit $status
