#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite in the release build (and, with --sanitize, once more in the
# AddressSanitizer + UndefinedBehaviorSanitizer build). --werror turns compiler warnings into errors.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
presets=(release)
cache=()
for arg in "$@"; do
    case "$arg" in
        --sanitize) presets+=(sanitize) ;;
        --werror) cache+=(-DFROSTMANTLE_WERROR=ON) ;;
        *) echo "run-tests.sh: unknown option '$arg' (expected --sanitize, --werror)" >&2; exit 2 ;;
    esac
done
for preset in "${presets[@]}"; do
    cmake --preset "$preset" "${cache[@]}" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done
