#!/usr/bin/env bash
# Installs, on top of the project's own packages, those of the optional peer benchmarks (bench/peers).
# Nothing in the library, its tests or CI needs them. Run as root (or with sudo); safe to run again.
set -euo pipefail
exec bash "$(dirname "$0")/setup.sh" \
    libopenvdb-dev `# sparse level sets and their meshing: the voxel mesher's peer` \
    libboost-dev   `# headers OpenVDB's headers include but its package does not pull in` \
    libembree-dev  `# ray tracing kernels: the vertical-ray grid's peer` \
    libnoise-dev   `# coherent noise: the host noise functions' peer`
