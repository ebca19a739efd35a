#!/usr/bin/env bash
# Usage: check-deb.sh CPACK BUILD_DIR VERSION FONT_ALIAS_SOURCE
# Builds the .deb from BUILD_DIR, unpacks it with dpkg -x into a temporary
# root and checks the control data, the programs, the menu entries, the
# icons and the font alias link.  Everything it makes is removed on exit.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the package test runs only as root"
  exit 77
fi
cpack=$1 build=$2 version=$3 alias_source=$4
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

# --- Control data: dependencies from the binaries plus a CJK font.
dpkg-deb -I "$deb"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zelvo-transfer ] || fail "package name"
[ "$(field Version)" = "$version" ] || fail "package version"
[ "$(field Maintainer)" = "Zelvo Transfer developers" ] || fail "maintainer"
depends=$(field Depends)
for dep in 'fonts-wqy-microhei | fonts-noto-cjk' 'libc6' 'libqt6widgets6' 'libqt6network6'; do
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

# --- Font alias: the file in conf.avail, switched on by a relative link in
# conf.d that resolves inside the package tree.
avail=$share/fontconfig/conf.avail/$alias_name
link=$root/etc/fonts/conf.d/$alias_name
cmp -s "$alias_source" "$avail" || fail "font alias file missing or different in conf.avail"
if [ ! -L "$link" ]; then
  fail "no font alias link in /etc/fonts/conf.d"
else
  case "$(readlink "$link")" in /*) fail "font alias link is absolute" ;; esac
  [ "$link" -ef "$avail" ] || fail "font alias link does not lead to the conf.avail file"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package checks passed"
