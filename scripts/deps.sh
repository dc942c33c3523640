#!/usr/bin/env bash
# Installs the Debian packages named as arguments that are not installed yet, and the pages' Graphviz from npm.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
updated=false
apt_install() {
    [ $# -eq 0 ] && return 0
    echo "installing: $*" >&2
    if ! $updated; then
        "${sudo[@]}" apt-get update -q
        updated=true
    fi
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "$@"
}

missing=()
for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$pkg")
done
apt_install "${missing[@]}"

# Graphviz compiled to WebAssembly, which the pages lay their diagrams out with: the
# version its lock file pins, into a node_modules beside it that git ignores. npm may
# come with Node.js; Debian's is installed only where there is none. Without it the
# pages are built without their diagram, and say so.
graphviz=src/viewer/graphviz
command -v npm >/dev/null || apt_install npm || true
installed="$graphviz/node_modules/.package-lock.json"
if command -v npm >/dev/null &&
    { [ ! -f "$installed" ] || [ "$graphviz/package-lock.json" -nt "$installed" ]; }; then
    echo "installing the pages' Graphviz from npm" >&2
    npm ci --prefix "$graphviz" --no-audit --no-fund --loglevel=error ||
        echo "deps.sh: npm could not install the pages' Graphviz; the pages are built without their diagram" >&2
fi
