#!/usr/bin/env bash
# The template takes its texts from every source in the tree: a copy of the sources with a file
# that nothing names, in a folder of its own, still gives that file's texts.
#   make_pot_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
rm -rf -- "$work"
mkdir -p -- "$work/tree"
cp -R -- "$source_dir/po" "$source_dir/packaging" "$source_dir/app" "$source_dir/extension" \
  "$source_dir/shared" "$source_dir/worker" "$work/tree/"
mkdir -p -- "$work/tree/worker/added" "$work/tree/app/added"
printf '%s\n' 'inline constexpr const char* kAdded = N_("A text marked in a new header");' >"$work/tree/worker/added/added.h"
printf '%s\n' 'const char* Added() { return _("A text looked up in a new file"); }' >"$work/tree/app/added/added.cpp"
printf '%s\n' '#!/bin/sh' 'eval_gettext "A text of a new script"' >"$work/tree/app/added/added.sh"

"$work/tree/po/make_pot.sh" "$work/quillon.pot"
status=0
for text in "A text marked in a new header" "A text looked up in a new file" "A text of a new script" \
  "Video encoding failed. Original kept. See %1 for details."; do
  grep -qxF "msgid \"$text\"" "$work/quillon.pot" || { echo "FAIL: \"$text\" is not in the template"; status=1; }
done
exit $status
