# window-driver.sh: drives the launcher window as a person does, with xdotool on a real X display.
# Sourced by the demo and the end-to-end tests. Positions are those of the window's layout.

WINDOW_TITLE="Glimmerdale Online Launcher"

# Waits up to 30 s for the launcher window and remembers its id in WINDOW.
wait_for_window() {
  WINDOW=""
  for _ in $(seq 300); do
    WINDOW=$(xdotool search --onlyvisible --name "^${WINDOW_TITLE}\$" 2>/dev/null | head -n 1 || true)
    [[ -n $WINDOW ]] && return 0
    sleep 0.1
  done
  echo "window-driver: no launcher window appeared" >&2
  return 1
}

# Clicks at (X, Y) relative to the window's top-left corner.
click_at() {
  xdotool mousemove --window "$WINDOW" "$1" "$2" click 1
}

# Replaces the text of the field whose top-left corner is at (X, Y) with TEXT.
type_into() {
  click_at $(($1 + 20)) $(($2 + 14))
  xdotool key ctrl+a BackSpace
  xdotool type --delay 20 "$3"
}

type_credentials() {  # USER PASSWORD
  type_into 515 323 "$1"
  type_into 515 364 "$2"
}

press_return() { xdotool key Return; }
click_login_button() { click_at 793 391; }
click_close_button() { click_at 762 71; }

# Saves the whole screen as FILE (the window sits on an otherwise empty display).
screenshot() {
  import -window root "$1"
}

# Waits up to SECONDS for FILE to hold a line matching PATTERN.
wait_for_line() {  # FILE PATTERN SECONDS
  for _ in $(seq $((${3:-30} * 10))); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "window-driver: '$2' never appeared in $1" >&2
  return 1
}

# Waits up to SECONDS for any modal dialog of the launcher to show; remembers it in DIALOG.
wait_for_dialog() {  # TITLE SECONDS
  DIALOG=""
  for _ in $(seq $((${2:-30} * 10))); do
    DIALOG=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
    [[ -n $DIALOG ]] && return 0
    sleep 0.1
  done
  echo "window-driver: no dialog '$1' appeared" >&2
  return 1
}
