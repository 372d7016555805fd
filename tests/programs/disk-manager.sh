#!/usr/bin/env bash
# The disk manager's program from the command line: --help and --version
# answer without a display, a bad call is refused with status 2, and
# --show-images lists images for that run only: the user's stored choice
# stays as it was, and --select names the disk to start with.
set -u
brelvaro="$1"
version="$2"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

no_display() { env -u DISPLAY -u WAYLAND_DISPLAY "$@"; }
[ "$(no_display "$brelvaro" --version)" = "brelvaro $version" ] || fail "--version"
help=$(no_display "$brelvaro" --help) || fail "--help status"
for option in --show-images --select --help --version; do
    grep -q -- "^  $option" <<<"$help" || fail "--help names no $option"
done
grep -q -- "--open-format-sheet" <<<"$help" && fail "--help names the demo's --open-format-sheet"
no_display "$brelvaro" --select >/dev/null 2>&1
[ $? -eq 2 ] || fail "--select without a device is not refused with 2"
no_display "$brelvaro" --unbekannt >/dev/null 2>&1
[ $? -eq 2 ] || fail "an unknown option is not refused with 2"

# A run with --show-images over a stored "false", in a home and a shared
# folder of its own, without a real screen; it is still running when ended.
settings=$home/config/Brelvaro/Brelvaro.conf
mkdir -p "$(dirname "$settings")" "$home/container"
printf '[General]\nshowImages=false\n' >"$settings"
XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home BRELVARO_CONTAINER=$home/container QT_QPA_PLATFORM=offscreen \
    timeout 3 "$brelvaro" --show-images --select /dev/sdz >"$home/out" 2>&1
status=$?
[ "$status" -eq 124 ] || fail "brelvaro --show-images ended by itself with $status: $(cat "$home/out")"
grep -q '^showImages=false$' "$settings" || fail "the stored showImages changed: $(cat "$settings")"
exit $failed
