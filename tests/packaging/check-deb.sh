#!/usr/bin/env bash
# Usage: check-deb.sh CPACK BUILD_DIR VERSION FONT_ALIAS_SOURCE FONT_ALIAS_SETUP
# Builds the .deb from BUILD_DIR, unpacks it with dpkg -x into a temporary
# root and checks the control data, the programs, the menu entries, the
# icons, the man pages, the systemd user unit, the copyright file, the
# changelog and the font alias link, and has lintian find neither errors nor
# warnings in it.  Then installs and removes it with dpkg in a throwaway
# root next to the aliases FONT_ALIAS_SETUP (the set-up script's helper)
# puts there.  Everything it makes is removed on exit.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the package test runs only as root"
  exit 77
fi
cpack=$1 build=$2 version=$3 alias_source=$4 alias_setup=$5
alias_name=$(basename "$alias_source")
icon_sizes="16 24 32 48 64 128 256"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# --- Build the package outside the build tree.
if ! "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack could not build the package"
  exit 1
fi
shopt -s nullglob
debs=("$work"/out/zelvo-transfer_"$version"_*.deb)
if [ "${#debs[@]}" -ne 1 ]; then
  ls -l "$work/out"
  echo "FAIL: expected one zelvo-transfer_${version}_<arch>.deb"
  exit 1
fi
deb=${debs[0]}
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# --- Control data: dependencies from the binaries (the lane's content hash
# among them) plus a CJK font.
dpkg-deb -I "$deb"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zelvo-transfer ] || fail "package name"
[ "$(field Version)" = "$version" ] || fail "package version"
[ "$(field Maintainer)" = "Zelvo Transfer developers <zelvo-transfer@users.noreply.invalid>" ] ||
  fail "maintainer is '$(field Maintainer)'"
depends=$(field Depends)
for dep in 'fonts-wqy-microhei | fonts-noto-cjk' 'libc6' 'libqt6widgets6' 'libqt6network6' 'libxxhash0'; do
  case ", $depends," in
    *", $dep"[\ ,]*) ;;
    *) fail "Depends lacks '$dep'" ;;
  esac
done

# --- Contents stay in the system prefix and fontconfig's directory.
while read -r path; do
  case "$path" in
    ./ | ./usr/* | ./etc/ | ./etc/fonts/ | ./etc/fonts/conf.d/ | ./etc/fonts/conf.d/*) ;;
    *) fail "unexpected path in package: $path" ;;
  esac
done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t)

root=$work/root
dpkg -x "$deb" "$root"
share=$root/usr/share

# --- Each program starts from the unpacked tree and reports its version.
export QT_QPA_PLATFORM=offscreen HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
export XDG_DATA_HOME=$work/home/.local/share XDG_RUNTIME_DIR=$work/home/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
for prog in transfer-client transfer-server; do
  bin=$root/usr/bin/$prog
  if [ ! -x "$bin" ]; then fail "$prog is not installed"; continue; fi
  if ! out=$(timeout 30 "$bin" --version 2>"$work/$prog.err"); then
    cat "$work/$prog.err"
    fail "$prog --version exited with an error"
  elif [ "$out" != "$prog $version" ]; then
    fail "$prog --version printed '$out', expected '$prog $version'"
  fi
done

# --- Menu entries: valid, and pointing at what the package installs.
key() { sed -n "s/^$1=//p" "$entry"; }
for prog in transfer-client transfer-server; do
  entry=$share/applications/$prog.desktop
  if [ ! -f "$entry" ]; then fail "$prog.desktop is not installed"; continue; fi
  desktop-file-validate "$entry" || fail "$prog.desktop does not validate"
  exec_cmd=$(key Exec) icon=$(key Icon)
  [ -x "$root/usr/bin/${exec_cmd%% *}" ] || fail "$prog.desktop Exec=$exec_cmd is not an installed program"
  # Files dropped on the menu entry or opened with it reach the program.
  [ "${exec_cmd#* }" = %F ] || fail "$prog.desktop Exec=$exec_cmd does not pass files (%F)"
  # Qt's xcb platform sets the WM_CLASS class to the application name.
  [ "$(key StartupWMClass)" = "$prog" ] || fail "$prog.desktop StartupWMClass is not $prog"
  [ -n "$(key 'Name\[zh_CN\]')" ] || fail "$prog.desktop has no Chinese name"
  for size in $icon_sizes; do
    [ -f "$share/icons/hicolor/${size}x${size}/apps/$icon.png" ] || fail "$prog.desktop Icon=$icon has no ${size}x${size} icon"
  done
done

# --- Icons: real PNGs of the theme size they are filed under.
for png in "$share"/icons/hicolor/*/apps/*.png; do
  dir_size=$(basename "$(dirname "$(dirname "$png")")")
  actual=$(file -b "$png" | sed -n 's/^PNG image data, \([0-9]*\) x \([0-9]*\),.*/\1x\2/p')
  [ "$actual" = "$dir_size" ] || fail "$png is '$actual', expected $dir_size"
done

# --- Font alias: the file in conf.avail, switched on by a link in conf.d.
# The link goes from /etc to /usr, between top-level folders, so policy
# wants it absolute; inside the unpacked tree it leads to the file there.
avail=$share/fontconfig/conf.avail/$alias_name
link=$root/etc/fonts/conf.d/$alias_name
cmp -s "$alias_source" "$avail" || fail "font alias file missing or different in conf.avail"
if [ ! -L "$link" ]; then
  fail "no font alias link in /etc/fonts/conf.d"
else
  target=$(readlink "$link")
  [ "$target" = "/usr/share/fontconfig/conf.avail/$alias_name" ] ||
    fail "font alias link leads to '$target', not /usr/share/fontconfig/conf.avail/$alias_name"
  [ "$root$target" -ef "$avail" ] || fail "font alias link does not lead to the conf.avail file"
fi

# --- Changelog of a native package: changelog.gz, its newest entry for
# this version.
changelog=$share/doc/zelvo-transfer/changelog.gz
if [ ! -f "$changelog" ]; then
  fail "no /usr/share/doc/zelvo-transfer/changelog.gz"
elif ! head=$(gzip -dc "$changelog" | head -1); then
  fail "changelog.gz is not a gzip file"
else
  [ "$head" = "zelvo-transfer ($version) unstable; urgency=medium" ] || fail "changelog starts with '$head'"
fi

# --- Debian's own checks: no error and no warning.
if ! command -v lintian >/dev/null; then
  fail "lintian is not installed (scripts/install-deps.sh installs it)"
elif ! lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1; then
  cat "$work/lintian.log"
  fail "lintian finds errors or warnings in the package"
else
  cat "$work/lintian.log"
fi

# --- Man pages: one per program, listing every option its --help lists.
export MANWIDTH=200 LC_ALL=C.UTF-8
for prog in transfer-client transfer-server; do
  page=$share/man/man1/$prog.1.gz
  if [ ! -f "$page" ]; then fail "no man page $prog.1.gz"; continue; fi
  [ -x "$root/usr/bin/$prog" ] || continue
  # Rendered as plain text; hyphens and minus signs made plain '-'.
  if ! man -l "$page" 2>"$work/man.err" | sed 's/\xe2\x80\x90/-/g; s/\xe2\x88\x92/-/g' >"$work/$prog.man" ||
    [ -s "$work/man.err" ]; then
    cat "$work/man.err"
    fail "man could not render $prog.1.gz cleanly"
  fi
  grep -q "^NAME" "$work/$prog.man" && grep -Eq "^ +$prog +- " "$work/$prog.man" || fail "$prog.1 has no NAME line for $prog"
  options=$(timeout 30 "$root/usr/bin/$prog" --help 2>/dev/null |
    sed -n 's/^  \(--*[[:alnum:]][^ ,]*\(, --*[[:alnum:]][^ ,]*\)*\).*/\1/p' | tr ',' '\n' | sed 's/^ *//; s/[= <].*//')
  [ -n "$options" ] || fail "$prog --help lists no options"
  for opt in $options; do
    grep -Eq -- "(^|[^[:alnum:]-])$opt([^[:alnum:]-]|$)" "$work/$prog.man" || fail "$prog.1 does not mention $opt"
  done
done

# --- Systemd user unit of the server.  systemd-analyze checks the unit with
# ExecStart pointed at the unpacked program (and the man page it names found
# in the unpacked tree); every option it passes must be one the server takes,
# and enabling it must hook it into the user's default target.
unit=$root/usr/lib/systemd/user/transfer-server.service
if [ ! -f "$unit" ]; then
  fail "no systemd user unit transfer-server.service"
else
  exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
  exec_bin=${exec_start%% *}
  [ "$exec_bin" = /usr/bin/transfer-server ] || fail "the unit starts '$exec_bin', not /usr/bin/transfer-server"
  server_help=$(timeout 30 "$root/usr/bin/transfer-server" --help 2>/dev/null || true)
  for arg in ${exec_start#"$exec_bin"}; do
    case $arg in -*) ;; *) continue ;; esac
    grep -Eq -- "^  (-[[:alnum:]], )?${arg%%=*}( |,|$)" <<<"$server_help" || fail "the unit passes $arg, which transfer-server --help does not list"
  done
  mkdir -p "$work/unit"
  sed "s|^ExecStart=/|ExecStart=$root/|" "$unit" >"$work/unit/transfer-server.service"
  if ! (cd "$work/unit" && MANPATH=$share/man systemd-analyze --user verify transfer-server.service) >"$work/verify.log" 2>&1 ||
    [ -s "$work/verify.log" ]; then
    cat "$work/verify.log"
    fail "systemd-analyze verify finds fault with the unit"
  fi
  cp -a "$root" "$work/enabled"
  if systemctl --global --root="$work/enabled" enable transfer-server.service >/dev/null 2>&1; then
    [ -L "$work/enabled/etc/systemd/user/default.target.wants/transfer-server.service" ] ||
      fail "enabling the unit does not start it with the user's default target"
  else
    fail "systemctl --global enable transfer-server.service failed"
  fi
fi

# --- Copyright file in Debian's machine-readable format: every licence a
# Files paragraph names has its text in a paragraph of its own.
copyright=$share/doc/zelvo-transfer/copyright
if [ ! -f "$copyright" ]; then
  fail "no /usr/share/doc/zelvo-transfer/copyright"
else
  [ "$(stat -c %a "$copyright")" = 644 ] || fail "copyright is not mode 644"
  head -1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright does not declare the machine-readable format"
  grep -q '^Files: \*' "$copyright" || fail "copyright has no 'Files: *' paragraph"
  grep -q '^Copyright: .*[0-9]' "$copyright" || fail "copyright has no Copyright field"
  # Paragraphs are separated by blank lines; a licence text paragraph is
  # one whose first line is 'License: NAME' followed by indented text.
  named=$(awk '/^Files:/ { f = 1 } /^$/ { f = 0 } f && /^License:/ { print $2 }' "$copyright" | sort -u)
  texts=$(awk 'BEGIN { start = 1 } /^$/ { start = 1; next }
    start && /^License: [^ ]+$/ { name = $2; start = 0; next }
    name != "" && /^ / { print name; name = "" } { start = 0 }' "$copyright" | sort -u)
  [ -n "$named" ] || fail "no Files paragraph names a licence"
  for lic in $named; do
    grep -qx -- "$lic" <<<"$texts" || fail "copyright names licence $lic but has no text for it"
  done
fi

# --- Font aliases next to the set-up script's: install and remove the
# package with dpkg in a throwaway root where an earlier set-up left its
# copy under the package's link name, and the set-up helper has run since.
# Removing the package must leave the helper's aliases switched on.
sys=$work/sys
conf_d=$sys/etc/fonts/conf.d
mkdir -p "$conf_d" "$sys/var/lib/dpkg/info" "$sys/var/lib/dpkg/updates"
touch "$sys/var/lib/dpkg/status"
install -m 644 "$alias_source" "$conf_d/$alias_name"
local_aliases() { find "$conf_d" -maxdepth 1 -type f -name '*.conf' | sort; }
bash "$alias_setup" "$alias_source" "$conf_d"
setup_copies=$(local_aliases)
if [ "$(wc -l <<<"$setup_copies")" -ne 1 ] || ! cmp -s "$alias_source" "$setup_copies"; then
  fail "the set-up helper should leave exactly one copy of the aliases, found: $setup_copies"
fi
dpkg_root() { dpkg --root="$sys" --force-depends "$@" >>"$work/dpkg.log" 2>&1; }
if ! dpkg_root -i "$deb"; then
  cat "$work/dpkg.log"
  fail "dpkg could not install the package in a throwaway root"
else
  [ -L "$conf_d/$alias_name" ] || fail "installing the package did not link $alias_name"
  # Running the set-up again with the package installed keeps the link.
  bash "$alias_setup" "$alias_source" "$conf_d"
  [ -L "$conf_d/$alias_name" ] || fail "the set-up helper removed the package's link"
  if ! dpkg_root -r zelvo-transfer; then
    cat "$work/dpkg.log"
    fail "dpkg could not remove the package"
  fi
  [ ! -e "$conf_d/$alias_name" ] || fail "removing the package left $alias_name behind"
  [ "$(local_aliases)" = "$setup_copies" ] && cmp -s "$alias_source" "$setup_copies" ||
    fail "removing the package took the set-up script's aliases along"
  # fontconfig, reading only this conf.d, still maps the Chinese names.
  cat >"$work/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig><include ignore_missing="no">$conf_d</include></fontconfig>
EOF
  family=$(FONTCONFIG_FILE=$work/fonts.conf fc-pattern -c 'Microsoft YaHei' family)
  case "$family" in
    *'"WenQuanYi Micro Hei"'*) ;;
    *) fail "after removing the package, fontconfig no longer maps 'Microsoft YaHei' ($family)" ;;
  esac
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package checks passed"
