#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite in the release build (and, with --sanitize, once more in the
# AddressSanitizer + UndefinedBehaviorSanitizer build).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
presets=(release)
[ "${1:-}" = "--sanitize" ] && presets+=(sanitize)
for preset in "${presets[@]}"; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done
