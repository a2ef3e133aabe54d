#!/usr/bin/env bash
# Sets up, builds the host program and the plug-in (release preset), and runs the sample scene in the
# stand-in host: a house, a porch, a table under an awning and the ground, covered with snow. The outputs
# (snow mesh as OBJ, saved scene) land in examples/out/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target rfhost
build/release/host/tools/rfhost/rfhost run examples/house.json
echo "results: $(pwd)/examples/out/"
