#!/usr/bin/env bash
# Installs the Debian packages that the full test suite and CI use (scripts/debian-packages.txt),
# those of them that are missing: `npm run setup:debian`, as root or through sudo. With group
# names (scripts/setup-debian.sh wasm browser) only those groups' packages.
source "$(dirname "$0")/lib/common.sh"

list="$(debian_packages "$@")"
read -ra packages <<<"$list"
missing=()
for pkg in "${packages[@]}"; do
    dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
if ((${#missing[@]} == 0)); then
    echo "setup-debian.sh: none missing of the ${#packages[@]} listed"
    exit 0
fi
sudo=()
if (($(id -u) != 0)); then
    if ! command -v sudo >/dev/null; then
        echo "setup-debian.sh: not root, and no sudo: as root, apt-get install ${missing[*]}" >&2
        exit 1
    fi
    sudo=(sudo)
fi
echo "setup-debian.sh: installing ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
