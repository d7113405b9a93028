# steps.sh: sourced by the packaging tests; a failure names itself, a step's log shows only when
# the step fails.
fail() { echo "packaging: $*" >&2; exit 1; }
logged() {  # LOG COMMAND...: runs COMMAND, showing LOG's end only when it fails
  local log=$1
  shift
  "$@" > "$log" 2>&1 || { tail -n 40 "$log"; fail "$* failed"; }
}
