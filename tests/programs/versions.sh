#!/usr/bin/env bash
# Every program answers --version with its name and the project's one version,
# on standard output, with exit status 0, whatever else stands on the line.
set -u
version="$1"
shift
failed=0
for program in "$@"; do
    name=$(basename "$program")
    for words in "--version" "ls bild.img --version"; do
        # shellcheck disable=SC2086
        out=$("$program" $words 2>/dev/null)
        status=$?
        if [ "$status" -ne 0 ] || [ "$out" != "$name $version" ]; then
            echo "FAIL: $name $words: status $status, output '$out'"
            failed=1
        fi
    done
done
exit $failed
