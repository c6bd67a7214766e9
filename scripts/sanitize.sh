#!/usr/bin/env bash
# Builds the programs and tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ and runs every test there.
# Usage: scripts/sanitize.sh [ctest arguments]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build-asan"
flags="-fsanitize=address,undefined -fno-omit-frame-pointer"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
      -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
# The programs and the tests; the benchmarks are left out.
targets=$(ninja -C "$build" -t targets all | grep -oE '^(tst_[a-z]+|orvane|orvane-directory):' | tr -d ':' | sort -u)
ninja -C "$build" -j2 $targets
cd "$build"
QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest -j2 --output-on-failure --timeout 300 "$@"
