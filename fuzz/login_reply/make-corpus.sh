#!/usr/bin/env bash
# make-corpus.sh: writes the seed replies in corpus/: each branch of the login reply, the three
# body framings, error statuses, bodies that are not JSON and numbers too large to hold. The
# first byte of each seed picks the size of the pieces the reply arrives in.
set -euo pipefail
cd "$(dirname "$0")/corpus"
python3 - <<'PY'
def reply(name, head, body=b"", length=True):
    extra = b"Content-Length: %d\r\n" % len(body) if length else b""
    open(name, "wb").write(b"\x07" + head + extra + b"\r\n" + body)
ok = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
reply("success", ok, b'{"success": "true", "cookie": "c00k1e", "gameserver": "gs:7777"}')
reply("refused", ok, b'{"success": "false", "banner": "Account suspended"}')
reply("two-step", ok, b'{"success": "partial", "banner": "Code?", "responseToken": "tfa-1"}')
reply("queued", ok, b'{"success": "delayed", "eta": 2.9, "queueToken": "q-1"}')
reply("queued-text-eta", ok, b'{"success": "delayed", "eta": " -007 "}')
reply("queued-to-end", b"HTTP/1.0 200 OK\r\n", b'{"success": "delayed", "eta": "12"}', False)
open("two-step-chunked", "wb").write(
    b"\x05HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
    b"1a\r\n{\"success\": \"partial\", \"ba\r\n"
    b"23;ext=1\r\nnner\": \"Code?\", \"responseToken\": 7}\r\n0\r\nX-Trailer: 1\r\n\r\n")
reply("literal-true", ok, b'{"success": true}')
reply("not-json", ok, b"<html>not json</html>")
reply("number-too-large", ok, b'{"success": "false", "x": 1e400}')
reply("queued-eta-too-large", ok, b'{"success": "delayed", "eta": -1e400, "queueToken": "q-1"}')
reply("unavailable", b"HTTP/1.1 503 Service Unavailable\r\n")
reply("redirect", b"HTTP/1.1 302 Found\r\nLocation: https://127.0.0.1/\r\n")
reply("malformed-status", b"HTTP/1.1 abc\r\n")
PY
