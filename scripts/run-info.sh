#!/usr/bin/env bash
# Sets up, builds, and runs the stand-in host on the plug-in: it loads Frostmantle.dlo and lists its classes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
build/release/host/tools/rfhost/rfhost info
