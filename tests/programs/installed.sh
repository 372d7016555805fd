#!/usr/bin/env bash
# The tools component installed into a fresh prefix: every program runs from
# PATH, every manual page renders with man -l under its section and version,
# and the completion offers the subcommands.
set -u
build="$1"
version="$2"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cmake --install "$build" --component tools --prefix "$prefix" >/dev/null || fail "cmake --install"
export PATH="$prefix/bin:$prefix/sbin:$PATH"
pages="brelvaro-ntfs.1 kelmscan.1 brelvaro-mkfs.1 mount.brelvaro.8 fsck.brelvaro.8 mkfs.brelvaro.8 brelvaro-diskutil.8"
for page in $pages; do
    program=${page%.*}
    section=${page##*.}
    [ "$(command -v "$program")" = "$prefix/bin/$program" ] || [ "$(command -v "$program")" = "$prefix/sbin/$program" ] \
        || fail "$program is not on PATH"
    [ "$("$program" --version)" = "$program $version" ] || fail "$program --version"
    file="$prefix/share/man/man$section/$page"
    text=$(LC_ALL=C.UTF-8 MANWIDTH=100 man -l "$file" 2>"$prefix/man.err") || fail "man -l $page"
    [ -s "$prefix/man.err" ] && fail "man -l $page warned: $(cat "$prefix/man.err")"
    upper=$(echo "$program" | tr '[:lower:]' '[:upper:]')
    grep -q "^$upper($section)" <<<"$text" || fail "$page: no $upper($section) header"
    grep -q "^ *$program - " <<<"$text" || fail "$page: no name line"
    grep -q "Aufruf" <<<"$text" || fail "$page: no usage"
    grep -q "$program $version" <<<"$text" || fail "$page: no version"
    grep -q "?" <<<"$(grep -i "ger.t" <<<"$text")" && fail "$page: umlauts lost"
done

# Completion, as bash-completion loads it by the command's name.
completions() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _brelvaro_tools; echo "${COMPREPLY[*]}"' \
        _ "$prefix/share/bash-completion/completions/$1" "${@:2}"
}
[ "$(completions brelvaro-ntfs brelvaro-ntfs la)" = "label" ] || fail "completion of brelvaro-ntfs la"
[ "$(completions kelmscan kelmscan ch)" = "check" ] || fail "completion of kelmscan ch"
[ "$(completions brelvaro-mkfs brelvaro-mkfs -t e)" = "exfat" ] || fail "completion of brelvaro-mkfs -t e"
exit $failed
