#!/usr/bin/env bash
# Rewrites prebuilds/SHASUMS256.txt over every binary present below prebuilds/: the native
# *.node files and the WebAssembly module.
set -euo pipefail
cd "$(dirname "$0")/../prebuilds"
find . \( -name '*.node' -o -name '*.wasm' \) -printf '%P\n' | LC_ALL=C sort | xargs -r sha256sum \
    >SHASUMS256.txt
echo "==> prebuilds/SHASUMS256.txt"
sed 's/^/  /' SHASUMS256.txt
