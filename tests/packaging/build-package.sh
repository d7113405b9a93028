#!/usr/bin/env bash
# build-package.sh BUILD SOURCE: builds the .deb as a studio does, from a tree of its own: the
# release preset (at -O3, warnings as errors) with its hosts at the dev server on 127.0.0.1:47443
# and the dev CA trusted, then CPack. The package lands in BUILD/package-out, alone, for
# install-and-start.sh.
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d /tmp/gdo-package-build-XXXXXX)
trap 'rm -rf "$work"' EXIT
source "$source/tests/packaging/steps.sh"

server=127.0.0.1:47443
release_build=$build/package-release
out=$build/package-out
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
((jobs <= 4)) || jobs=4
cd "$source"
logged "$work/configure.log" cmake --preset release -B "$release_build" -DGDO_BUILD_TESTS=OFF \
  -DGDO_WEBSITE_HOST=$server -DGDO_CONTENT_HOST=$server -DGDO_DOWNLOAD_HOST=$server \
  -DGDO_STATUS_HOST=$server -DGDO_TRUST_CA_FILE="$build/devpki/ca.pem"
# Tests that wait for windows and servers run beside the build: they go first.
logged "$work/build.log" nice -n 10 cmake --build "$release_build" -j "$jobs"
rm -rf "$out"
cd "$release_build"
logged "$work/cpack.log" cpack -B "$work/cpack"
mkdir -p "$out"
mv "$work"/cpack/*.deb "$out/"
echo "packaging: built $(basename "$out"/*.deb)"
