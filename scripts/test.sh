#!/usr/bin/env bash
# Builds Orvane and runs every test, without a display.
#   scripts/test.sh [--sanitize] [ctest arguments]
# With --sanitize the programs, the icons and the tests (not the benchmarks) are built into
# build-asan/ with AddressSanitizer and UndefinedBehaviorSanitizer (a debug
# build) and every test runs there; any sanitizer report fails its test.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${1:-}" = "--sanitize" ]; then
    shift
    build="$here/build-asan"
    source "$here/scripts/packages.sh"
    need_packages "${build_packages[@]}" "${test_packages[@]}"
    flags="-fsanitize=address,undefined -fno-omit-frame-pointer"
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
          -DCMAKE_CXX_FLAGS="$flags" \
          -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
          -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
    targets=$(ninja -C "$build" -t targets all | grep -oE '^(tst_[a-z]+|orvane|orvane-window|orvane-directory|orvane_icons):' | tr -d ':' | sort -u)
    ninja -C "$build" -j"$(nproc)" $targets
    export ASAN_OPTIONS=detect_leaks=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
    build="$here/build"
    "$here/scripts/setup.sh" "$build"
    source "$here/scripts/packages.sh"
    need_packages "${test_packages[@]}"
fi
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 300 -j2 "$@"
