#!/usr/bin/env bash
# Rewrites prebuilds/SHASUMS256.txt over every binary present below prebuilds/: the native
# *.node files and the WebAssembly module.
source "$(dirname "$0")/lib/common.sh"
cd prebuilds
find . \( -name '*.node' -o -name '*.wasm' \) -printf '%P\n' | LC_ALL=C sort | xargs -r sha256sum \
    >SHASUMS256.txt
echo "==> prebuilds/SHASUMS256.txt"
sed 's/^/  /' SHASUMS256.txt
