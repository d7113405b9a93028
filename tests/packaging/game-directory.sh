#!/usr/bin/env bash
# game-directory.sh WRAPPER: the desktop entry's wrapper picks the player's game directory, makes
# it, and starts the launcher beside it there with its arguments unchanged. A stand-in launcher
# records where it was started, with what.
set -euo pipefail
wrapper=$1
work=$(mktemp -d /tmp/gdo-game-directory-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/programs" "$work/start" "$work/home"
cp "$wrapper" "$work/programs/glimmerdale-online"
cat > "$work/programs/gdo-launcher" <<'STANDIN'
#!/bin/sh
{ pwd; echo "PATCHER_BASE=${PATCHER_BASE-(unset)}"; printf '[%s]\n' "$@"; } > "$RECORD"
STANDIN
chmod +x "$work/programs/"*

failures=0
# check NAME EXPECTED_DIRECTORY EXPECTED_PATCHER_BASE [VAR=VALUE...]: runs the wrapper by a relative
# path from $work/start with a bare environment and those variables.
check() {
  local name=$1 directory=$2 base=$3
  shift 3
  rm -f "$work/record"
  if ! (cd "$work/start" && env -i PATH=/usr/bin:/bin HOME="$work/home" RECORD="$work/record" "$@" \
          ../programs/glimmerdale-online -platform offscreen "two words" > "$work/out" 2>&1); then
    echo "$name: the wrapper failed: $(cat "$work/out")"; failures=$((failures + 1)); return
  fi
  local expected
  expected=$(printf '%s\nPATCHER_BASE=%s\n[-platform]\n[offscreen]\n[two words]' "$directory" "$base")
  if [[ $(cat "$work/record") != "$expected" ]]; then
    printf '%s: expected\n%s\ngot\n%s\n' "$name" "$expected" "$(cat "$work/record")"
    failures=$((failures + 1))
  fi
}

default=$work/home/.local/share/glimmerdale-online
check "nothing set: the data directory's default" "$default" "(unset)"
check "an empty XDG_DATA_HOME is unset" "$default" "(unset)" XDG_DATA_HOME=
check "a relative XDG_DATA_HOME is ignored" "$default" "(unset)" XDG_DATA_HOME=data
check "XDG_DATA_HOME" "$work/data home/glimmerdale-online" "(unset)" "XDG_DATA_HOME=$work/data home"
check "PATCHER_BASE wins" "$work/games/gdo" "$work/games/gdo" \
  "PATCHER_BASE=$work/games/gdo" "XDG_DATA_HOME=$work/data"
check "a relative PATCHER_BASE is taken from where the wrapper started" \
  "$work/start/games/gdo" "$work/start/games/gdo" PATCHER_BASE=games/gdo
check "an empty PATCHER_BASE is unset" "$default" "(unset)" PATCHER_BASE=
check "a game directory that exists already" "$work/games/gdo" "$work/games/gdo" \
  "PATCHER_BASE=$work/games/gdo"
[[ -d $work/data ]] && { echo "the ignored relative XDG_DATA_HOME was made"; failures=$((failures + 1)); }

# refused NAME SAYS VAR=VALUE...: without a usable game directory the wrapper fails with a reason
# (SAYS) and starts no launcher.
refused() {
  local name=$1 says=$2
  shift 2
  rm -f "$work/record"
  if (cd "$work/start" && env -i PATH=/usr/bin:/bin RECORD="$work/record" "$@" \
        ../programs/glimmerdale-online > "$work/out" 2>&1); then
    echo "$name: the wrapper succeeded"; failures=$((failures + 1))
  fi
  [[ -e $work/record ]] && { echo "$name: the launcher was started"; failures=$((failures + 1)); }
  grep -q -- "$says" "$work/out" || { echo "$name: no reason given: $(cat "$work/out")"; failures=$((failures + 1)); }
}

touch "$work/a-file"
refused "a game directory under a file" "a-file" HOME="$work/home" PATCHER_BASE="$work/a-file/gdo"
refused "no home and no data directory" "HOME is not set"

((failures == 0)) && echo "all game directory cases passed"
exit $((failures > 0))
