#!/usr/bin/env bash
# Builds the fuzz targets (clang's libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each for SECONDS
# (default 20), from its seed corpus and with the tag dictionary. A crash,
# a leak or an input that hangs fails the run; the input that did it is kept
# in build-fuzz/findings/, and belongs in fuzz/corpus/ once fixed.
# Usage: scripts/fuzz.sh [SECONDS [TARGET...]]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build-fuzz"
seconds="${1:-20}"
shift || true
source "$here/scripts/packages.sh"
need_packages "${build_packages[@]}" clang

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_FUZZ=ON \
    >/dev/null
targets=("$@")
if ((${#targets[@]} == 0)); then
    for f in "$here"/fuzz/fuzz_*.cpp; do
        targets+=("$(basename "$f" .cpp)")
    done
fi
ninja -C "$build" -j"$(nproc)" "${targets[@]}"

mkdir -p "$build/findings"
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
failed=()
for t in "${targets[@]}"; do
    name="${t#fuzz_}"
    corpus="$build/corpus/$name"
    mkdir -p "$corpus"
    echo "== $t: ${seconds}s"
    if ! "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
            -dict="$here/fuzz/orvane.dict" -artifact_prefix="$build/findings/$name-" -print_final_stats=1 \
            "$corpus" "$here/fuzz/corpus/$name" >"$build/findings/$name.log" 2>&1; then
        tail -n 60 "$build/findings/$name.log"
        failed+=("$t")
    fi
    grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|cov: " "$build/findings/$name.log" | tail -n 3 || true
done
if ((${#failed[@]})); then
    echo "fuzzing found faults in: ${failed[*]} (inputs in $build/findings/)"
    exit 1
fi
echo "every target ran ${seconds}s without a fault"
