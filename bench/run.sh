#!/usr/bin/env bash
# Installs what the benchmarks compare against or are driven by (socat,
# rsync, curl, python3, wrk) and what the build needs, builds, and runs
# every benchmark with its
# defaults (about 1 GiB of files in the temporary folder). Arguments name
# the benchmarks to run, for example: bench/run.sh bench_linktransfer
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build"
source "$here/scripts/packages.sh"
need_packages "${build_packages[@]}" socat rsync curl python3 wrk
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
benches=("$@")
if ((${#benches[@]} == 0)); then
    for f in "$here"/bench/bench_*.cpp; do
        benches+=("$(basename "$f" .cpp)")
    done
fi
ninja -C "$build" -j"$(nproc)" "${benches[@]}"
for b in "${benches[@]}"; do
    echo "== $b"
    "$build/bench/$b"
done
