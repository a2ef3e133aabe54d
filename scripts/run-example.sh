#!/usr/bin/env bash
# Sets up, builds the host program and the plug-in (release preset), and runs the sample scenes in the
# stand-in host: a house, a porch, a table under an awning and the ground, covered with snow, icicles and
# falling flakes (house.json), the same house with quick snow (quick_snow.json), and a wheel rolling a
# track into the snow in front of it (track.json), a drift painted along the porch with the particle
# brush (paint.json) and made into flakes (paint_flakes.json), a path sculpted into the snow (sculpt.json),
# and particles filled onto the roof through the published script interface (script_particles.json). The
# outputs (meshes as OBJ, the saved scenes, pictures) land in examples/out/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target rfhost Frostmantle
for scene in examples/house.json examples/quick_snow.json examples/track.json examples/paint.json \
    examples/paint_flakes.json examples/sculpt.json examples/script_particles.json; do
    build/release/host/tools/rfhost/rfhost run "$scene"
done
echo "results: $(pwd)/examples/out/"
