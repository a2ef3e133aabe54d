#!/usr/bin/env bash
# Builds the module for every host release but the newest (which the full suite covers) and runs, in each,
# the tests whose behaviour differs between releases (label `release`). Only what those tests need is built.
# Usage: run-release-matrix.sh [release ...]   (default: every older release)
set -euo pipefail
cd "$(dirname "$0")/.."
releases=("$@")
if [ ${#releases[@]} -eq 0 ]; then
    releases=(2016 2017 2018 2019 2020 2022 2023)
fi
for release in "${releases[@]}"; do
    dir=build/host-$release
    echo "== host release $release ($dir)"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFROSTMANTLE_HOST_RELEASE="$release" \
        -DFROSTMANTLE_BUILD_BENCH=OFF -DFROSTMANTLE_WERROR=ON >/dev/null
    cmake --build "$dir" --target release_tests
    ctest --test-dir "$dir" -L '^release$' -j "$(nproc)" --output-on-failure --no-tests=error
done
