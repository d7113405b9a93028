#!/usr/bin/env bash
# run.sh OUT SECONDS: builds this fuzz target into OUT and runs it for SECONDS on its seeds.
exec "$(dirname "$0")/../support/run-target.sh" "$(dirname "$0")" bsdiff_apply_fuzzer 65536 "$@"
