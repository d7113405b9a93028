#!/usr/bin/env bash
# run.sh OUT SECONDS: builds this fuzz target into OUT and runs it for SECONDS on its seeds.
exec "$(dirname "$0")/../support/run-target.sh" "$(dirname "$0")" release_signature_fuzz 4096 "$@"
