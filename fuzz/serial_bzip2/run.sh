#!/usr/bin/env bash
# run.sh OUT SECONDS: builds this fuzz target and runs it for SECONDS on its seeds, its findings in OUT.
exec "$(dirname "$0")/../support/run-target.sh" "$(dirname "$0")" serial_bzip2_fuzz 65536 "$@"
