#!/usr/bin/env bash
# Installs into a temporary prefix and builds rule programs outside the tree against it alone;
# then packs the .deb and checks what it holds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake make g++ dpkg
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

build=build/install
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
cmake --install "$build" --prefix "$prefix" >/dev/null
echo "installed into a temporary prefix:"
(cd "$prefix" && find . -type f | sort | sed 's/^/  /')

# Only the package is given: no path into this tree's sources or build.
outside() {
    local source="$1" name="$2"
    cmake -S "$source" -B "$work/$name" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
    cmake --build "$work/$name" -j "$(nproc)" >/dev/null
}
outside tests/outside outside
outside examples/anbncn anbncn
cmp <("$work/outside/my_automaton") tests/golden/anbncn_builtin.tex
cmp <("$work/anbncn/anbncn-trace") tests/golden/anbncn_builtin.tex
status=0
"$work/anbncn/anbncn-trace" --input "a a b b c" >"$work/ko.tex" 2>"$work/ko.err" || status=$?
[ "$status" -eq 1 ] && [ "$(cat "$work/ko.err")" = "Incorrect input" ]
cmp "$work/ko.tex" tests/golden/anbncn_fewer_c.tex
echo "built outside the tree with find_package alone: traces exact"

# The installed rule files, run by the installed 2sa.
examples="$prefix/share/stack_aut/examples"
cmp <("$prefix/bin/2sa" "$examples/anbncn.2sa") tests/golden/anbncn_builtin.tex
cmp <("$prefix/bin/2sa" "$examples/assignment.2sa") tests/golden/builtin.tex
echo "the installed rule files run by the installed 2sa: traces exact"

(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls "$build"/*.deb)"
dpkg-deb -c "$deb" | awk '{ print $6 }' | sort >"$work/deb.txt"
for path in bin/assignment bin/assignment-trace bin/anbncn-trace bin/2sa share/man/man1/2sa.1 \
    share/stack_aut/examples/anbncn.2sa share/stack_aut/examples/assignment.2sa \
    include/stack_aut/stack_aut.h \
    include/stack_aut/trace_driver.h lib/libstack_aut.a lib/libstack_aut_trace.a \
    lib/cmake/stack_aut/stack_aut-config.cmake lib/cmake/stack_aut/stack_aut-config-version.cmake \
    lib/cmake/stack_aut/stack_aut-targets.cmake; do
    if ! grep -qx "./usr/$path" "$work/deb.txt"; then
        echo "install_check: $(basename "$deb") lacks /usr/$path" >&2
        exit 1
    fi
done
echo "$(basename "$deb") holds the programs, headers, libraries and CMake package"
