#!/usr/bin/env bash
# Runs a Windows program of this build under Wine, headless, in a Wine prefix
# of the build folder, and ends with its exit code.
#   wine.sh PREFIX PROGRAM [ARGS...]
set -euo pipefail
export WINEPREFIX="$1"
shift
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# The wine wrapper picks the 32-bit loader when wine32 is present, which
# cannot run here: the 64-bit loader is called directly.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot -i >/dev/null 2>&1
fi
# Right after a boot the service manager refuses to start services (error
# 1055) until the boot's own processes are done: wait for them.
"$wineserver" -w
status=0
# A Brazilian computer, as the program's are. Wine names the files of the
# Linux side in the character set of the Linux locale: without a UTF-8 locale
# it falls back to ASCII, and no name outside it (a Greek folder, an accent)
# could be created. pt_BR.UTF-8 is compiled once beside the prefix, so the
# host needs no generated locale.
locales="$(dirname "$WINEPREFIX")/locales"
if [ ! -d "$locales/pt_BR.UTF-8" ]; then
  mkdir -p "$locales"
  # Built aside and moved in: a run cut halfway leaves no half a locale.
  if ! localedef -i pt_BR -f UTF-8 "$locales/novo.$$" >/dev/null 2>&1; then
    rm -rf "$locales/novo.$$"
    echo "wine.sh: localedef cannot build pt_BR.UTF-8 (the Debian package locales is missing)" >&2
    exit 1
  fi
  mv -T "$locales/novo.$$" "$locales/pt_BR.UTF-8" 2>/dev/null || rm -rf "$locales/novo.$$"
fi
LOCPATH="$locales" LC_ALL=pt_BR.UTF-8 "$wine" "$@" || status=$?
# Whatever the program left running in this prefix ends with it.
"$wineserver" -k 2>/dev/null || true
exit "$status"
