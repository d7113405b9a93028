#!/usr/bin/env bash
# make-corpus.sh: writes the seed streams in corpus/: no content, one block, two blocks, blocks
# holding a false block magic, and two streams in a row.
set -euo pipefail
cd "$(dirname "$0")/corpus"
python3 - <<'PY'
import random
random.seed(1)
open("/tmp/seed-text", "wb").write(b"".join(random.choice([b"glimmer ", b"dale ", b"patch\n"]) for _ in range(300)))
open("/tmp/seed-two-blocks", "wb").write(bytes(random.randrange(40, 48) for _ in range(300)) * 500)
# Only bytes whose block bitmaps spell the block magic 0x314159265359, no runs of four.
alphabet = [0x21, 0x23, 0x24, 0x27, 0x2A, 0x2D, 0x2E, 0x31, 0x33, 0x36, 0x37, 0x39, 0x3B, 0x3C, 0x3F, 0x70, 0x90, 0xF0]
pattern = bytes(alphabet) + bytes(random.choice(alphabet) if i % 3 else alphabet[i % 18] for i in range(982))
open("/tmp/seed-false-magic", "wb").write(pattern * 160)
PY
: | bzip2 -9 >empty.bz2
bzip2 -9 -c /tmp/seed-text >one-block.bz2
bzip2 -1 -c /tmp/seed-two-blocks >two-blocks.bz2
bzip2 -1 -c /tmp/seed-false-magic >false-magic.bz2
cat one-block.bz2 two-blocks.bz2 >two-streams.bz2
rm -f /tmp/seed-text /tmp/seed-two-blocks /tmp/seed-false-magic
