# Sourced by the benchmark scripts: timing, medians, and a release served by nginx over TLS on
# loopback, as the mirrors serve one.
#
# Variables read: GDO_BUILD (the build directory; default build/dev of this checkout), RUNS,
# GDO_BENCH_TWO_CORES (the two processors of the pinned runs; default 0,1).
bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${GDO_BUILD:-$bench_root/build/dev}
gdo_patch=$build/tools/patch/gdo-patch
gdo_release=$build/tools/release/gdo-release
runs=${RUNS:-5}
# The two settings every figure is measured under: every processor this shell may use, and two
# (pick two that nothing else keeps busy on a shared machine).
pin_all="taskset -c $(taskset -pc $$ | sed 's/.*: //')"
pin_two="taskset -c ${GDO_BENCH_TWO_CORES:-0,1}"

require() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$0: '$tool' is missing" >&2; exit 1; }
  done
}

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# elapsed COMMAND... : runs it once, its output thrown away, and prints the seconds it took.
elapsed() {
  local start
  start=$(now)
  "$@" >/dev/null 2>&1 || { echo "$0: failed: $*" >&2; exit 1; }
  awk -v s="$start" -v e="$(now)" 'BEGIN { printf "%.4f\n", e - s }'
}

# compare PREPARE OURS THEIRS : runs PREPARE before each timed run, OURS and THEIRS in turn, RUNS
# times each (the first of each pair alternating), and sets $ours and $theirs to the medians.
compare() {
  local prepare=$1 our_run=$2 their_run=$3 ours_times=() theirs_times=() i
  for ((i = 0; i < runs; ++i)); do
    if ((i % 2)); then
      "$prepare"; theirs_times+=("$(elapsed "$their_run")")
      "$prepare"; ours_times+=("$(elapsed "$our_run")")
    else
      "$prepare"; ours_times+=("$(elapsed "$our_run")")
      "$prepare"; theirs_times+=("$(elapsed "$their_run")")
    fi
  done
  ours=$(printf '%s\n' "${ours_times[@]}" | median)
  theirs=$(printf '%s\n' "${theirs_times[@]}" | median)
}

# peak_kib COMMAND... : the peak resident size of one run, in KiB.
peak_kib() {
  /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>&1 || { echo "$0: failed: $*" >&2; exit 1; }
  cat "$work/peak"
}

# start_mirror SITE : serves SITE over TLS on a free loopback port with a test PKI made in $work;
# sets $server (HOST:PORT) and $ca, and stops the server when the script exits (and removes
# $work, unless $keep_work is set).
start_mirror() {
  local site=$1 port
  "$bench_root/tools/devserver/make-pki.sh" "$work/pki" 127.0.0.1 localhost >/dev/null
  ca=$work/pki/ca.pem
  mkdir -p "$work/nginx"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  cat > "$work/nginx/nginx.conf" <<CONF
user root;
worker_processes 4;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  sendfile on;
  keepalive_requests 100000;
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $work/pki/server.pem;
    ssl_certificate_key $work/pki/server.key;
    root $site;
    default_type application/octet-stream;
  }
}
CONF
  nginx -c "$work/nginx/nginx.conf" &
  nginx_pid=$!
  trap 'kill $nginx_pid 2>/dev/null; wait $nginx_pid 2>/dev/null || true; [[ -n ${keep_work:-} ]] || rm -rf "$work"' EXIT
  server=127.0.0.1:$port
  for _ in $(seq 100); do
    curl -s --cacert "$ca" -o /dev/null "https://$server/" && return
    sleep 0.05
  done
  echo "$0: nginx did not start" >&2
  exit 1
}

# write_site_documents SITE : the mirror lists of a site whose only mirror is itself.
write_site_documents() {
  mkdir -p "$1/api" "$1/content" "$1/patches"
  printf '["https://%s/patches/"]' "$server" > "$1/api/mirrors"
  printf '["https://%s/patches/"]' "$server" > "$1/mirrors.txt"
}

# serve_site : a served site in $work (a new temporary folder unless set) whose only mirror is
# itself, its files under $site/patches; $install is an empty install folder.
serve_site() {
  work=${work:-$(mktemp -d)}
  site=$work/site
  start_mirror "$site"
  write_site_documents "$site"
  install=$work/install
  mkdir -p "$install"
}

# sign_manifest MANIFEST : MANIFEST.sig beside it when the build checks releases (the dev build
# does, with its own key): release number the time, valid for a day.
sign_manifest() {
  local key=$build/devpki/release/release-private.pem
  [[ -f $key ]] || return 0
  python3 - "$1" "$key" <<'PY'
import base64, datetime, hashlib, json, subprocess, sys, time
manifest, key = sys.argv[1:3]
expires = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(days=1)
signed = {"expires": expires.strftime("%Y-%m-%dT%H:%M:%SZ"),
          "manifest_sha256": hashlib.sha256(open(manifest, "rb").read()).hexdigest(),
          "release": time.time_ns() // 1000}
message = json.dumps(signed, sort_keys=True, separators=(",", ":")).encode()
with open(manifest + ".signed", "wb") as f:
    f.write(message)
# Ed25519 signs the message in one piece, which openssl takes only from a file.
signature = subprocess.run(["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", key, "-in", manifest + ".signed"],
                           capture_output=True, check=True).stdout
signed["signature"] = base64.b64encode(signature).decode()
with open(manifest + ".sig", "w") as f:
    f.write(json.dumps(signed, sort_keys=True, separators=(",", ":")) + "\n")
PY
  rm -f "$1.signed"
}

run_gdo_patch() {  # run_gdo_patch INSTALL [PIN] : one patch run of the served release into INSTALL
  PATCHER_BASE=$1 ${2:-} "$gdo_patch" --server "$server" --ca "$ca"
}
