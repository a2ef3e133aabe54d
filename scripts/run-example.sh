#!/usr/bin/env bash
# Sets up, builds the host program and the plug-in (release preset), and runs the sample scenes in the
# stand-in host: a house, a porch, a table under an awning and the ground, covered with snow, icicles and
# falling flakes (house.json), the same house with quick snow (quick_snow.json), and a wheel rolling a
# track into the snow in front of it (track.json), and a drift painted along the porch with the particle
# brush (paint.json). The outputs (meshes as OBJ, the saved scenes, pictures) land in examples/out/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target rfhost Frostmantle
for scene in examples/house.json examples/quick_snow.json examples/track.json examples/paint.json; do
    build/release/host/tools/rfhost/rfhost run "$scene"
done
echo "results: $(pwd)/examples/out/"
