#!/usr/bin/env bash
# Usage: install-font-aliases.sh ALIAS_FILE [CONF_DIR]
# Switches the CJK font aliases on for programs run from a build tree
# (scripts/install-deps.sh calls it).  The copy goes into CONF_DIR (default
# /etc/fonts/conf.d) as 64-zelvo-cjk-aliases-local.conf: the package owns the
# link named like ALIAS_FILE there, so installing and removing the package
# never touches this copy, and the aliases keep working after a removal.
# Both switched on at once is harmless: the aliases are the same.
# fontconfig reads its configuration at every start, so no cache refresh is
# needed.  Uses sudo only for a change it cannot make itself.
set -euo pipefail
source=$1
conf_dir=${2:-/etc/fonts/conf.d}
package_link=$conf_dir/$(basename "$source")
local_copy=$conf_dir/64-zelvo-cjk-aliases-local.conf

as_owner() {
  if [ "$(id -u)" -eq 0 ] || [ -w "$conf_dir" ]; then "$@"; else sudo "$@"; fi
}

if ! cmp -s "$source" "$local_copy"; then
  as_owner install -m 644 "$source" "$local_copy"
fi

# Earlier set-ups copied the file under the package's name; the package only
# ever puts a link there, so a plain file is such a copy.  It goes only now
# that the local copy is in place, so the aliases never lapse, and a later
# package removal has nothing of ours left to take.
if [ -f "$package_link" ] && [ ! -L "$package_link" ]; then
  as_owner rm -f "$package_link"
fi
