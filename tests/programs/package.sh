#!/usr/bin/env bash
# The Debian package as cpack makes it from the build folder: its name and
# version, the libraries and the programs our tools start declared as
# dependencies, the scripts that keep the shared folder, and every file
# where the system looks for it.
set -u
build="$1"
version="$2"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

(cd "$out" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1) \
    || { cat "$out/cpack.log"; exit 1; }
package=$(ls "$out"/brelvaro_"$version"_*.deb 2>/dev/null)
[ -f "$package" ] || { echo "FAIL: no brelvaro_${version}_*.deb"; ls "$out"; exit 1; }

field() { dpkg-deb -f "$package" "$1"; }
[ "$(field Package)" = brelvaro ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Section)" ] || fail "no Section"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
for wanted in libqt6widgets6 libfuse3-3 libicu libplist libblkid1 libmount1 libudev1 \
              fuse3 pkexec util-linux fdisk qt6-qpa-plugins; do
    grep -q "$wanted" <<<"$depends" || fail "Depends lacks $wanted: $depends"
done

files=$(dpkg-deb -c "$package" | awk '{print $6}')
for wanted in ./usr/bin/brelvaro ./usr/bin/brelvaro-diskutil ./usr/bin/brelvaro-ntfs ./usr/bin/kelmscan \
              ./usr/bin/brelvaro-mkfs ./usr/sbin/mount.brelvaro ./usr/sbin/fsck.brelvaro ./usr/sbin/mkfs.brelvaro \
              ./usr/libexec/brelvaro/brelvaro-admin ./usr/lib/brelvaro/bin/kelmscan \
              ./usr/share/polkit-1/actions/org.brelvaro.diskmanager.policy \
              ./usr/share/applications/brelvaro.desktop ./usr/share/icons/hicolor/scalable/apps/brelvaro.svg \
              ./usr/share/bash-completion/completions/brelvaro-ntfs ./var/lib/brelvaro/; do
    grep -qx -- "$wanted" <<<"$files" || fail "the package lacks $wanted"
done
if [ -f "$build/tools/manual/mount.brelvaro.8" ]; then
    grep -qx ./usr/share/man/man8/mount.brelvaro.8 <<<"$files" || fail "the package lacks mount.brelvaro(8)"
    grep -qx ./usr/share/man/man1/brelvaro.1 <<<"$files" || fail "the package lacks brelvaro(1)"
fi
grep -q "/usr/local" <<<"$files" && fail "files below /usr/local"
dpkg-deb -c "$package" | grep -q '^drwxr-xr-x root/root .* ./var/lib/brelvaro/$' || fail "/var/lib/brelvaro not root's 0755"

dpkg-deb -e "$package" "$out/control"
grep -q "treiber-aktiv" "$out/control/postinst" || fail "postinst makes no marker"
grep -q "purge" "$out/control/postrm" || fail "postrm keeps the shared folder at purge"
dpkg-deb -x "$package" "$out/root"
grep -qx "Categories=System;Utility;" "$out/root/usr/share/applications/brelvaro.desktop" || fail "desktop entry categories"
exec_path=$(sed -n 's|.*"org.freedesktop.policykit.exec.path">\(.*\)</annotate>.*|\1|p' \
    "$out/root/usr/share/polkit-1/actions/org.brelvaro.diskmanager.policy")
[ -x "$out/root$exec_path" ] || fail "the polkit action names $exec_path, which the package does not hold"
exit $failed
