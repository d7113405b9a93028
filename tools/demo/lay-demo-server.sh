#!/usr/bin/env bash
# lay-demo-server.sh BUILD RELEASES ROOT MIRROR
# Lays out a dev server root in ROOT for the demo releases in RELEASES (made by
# make-demo-releases.sh): the newest release with its compressed files and patches from both
# older ones as the mirror's release directory, its manifest (signed as release 3 when the build
# checks releases), the mirror lists naming MIRROR (a base URL), the demo accounts, the launcher
# information documents, a news and a status page.
set -euo pipefail
build=$1 releases=$2 root=$3 mirror=$4
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$root"/{api,content,launcher/windows,launcher/linux,launcher/mac,news}
rm -rf "$root/patches"
# A build that checks releases made its signing key at configure time: sign with it.
signing=()
if [[ -s $build/devpki/release/release-private.pem ]]; then
  signing=(--sign "$build/devpki/release/release-private.pem" --release-number 3)
fi
cp -a "$releases/release-3" "$root/patches"
"$build/tools/release/gdo-release" manifest --release "$root/patches" \
  --old "$releases/release-2" --old "$releases/release-1" \
  --only "bin/win32/GlimmerHelper.exe=win32" --out "$root/content/patchmanifest.txt" \
  "${signing[@]}"
printf '["%s"]\n' "$mirror" > "$root/api/mirrors"
printf '["%s"]\n' "$mirror" > "$root/mirrors.txt"
for platform in windows linux mac; do
  printf '[{"version": "1.2.6", "rnotes": "Snowier snow.", "update": "https://127.0.0.1:47443/"}]\n' \
    > "$root/launcher/$platform/gdo_launcher.json"
done
cp "$here/accounts.json" "$root/accounts.json"
cp "$here/news.html" "$root/news/launcher"
printf '<!DOCTYPE html><title>Status</title><p>All Glimmerdale services are running.</p>\n' > "$root/status"
