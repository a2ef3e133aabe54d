#!/usr/bin/env bash
# Installs every Debian package the project builds and tests with, and any further packages named on the
# command line. Run as root (or with sudo); safe to run again.
set -euo pipefail

packages=(
    build-essential cmake ninja-build binutils pkg-config
    libtbb-dev                 # the stand-in host's parallel loops
    nlohmann-json3-dev         # the host program's scene files
    libtinyobjloader-dev       # the host program's scene meshes (OBJ)
    libstb-dev                 # the stand-in host's pictures (PNG)
    libosd-dev                 # the stand-in host's polygon-mesh subdivision (OpenSubdiv)
    llvm                       # llvm-rc: compiles the library's resource script into a .res file
    clang                      # the C preprocessor llvm-rc runs on resource scripts; the fuzz preset's compiler
    libclang-rt-14-dev         # Clang's libFuzzer and sanitizer runtimes (the fuzz preset)
    libgtest-dev libgmock-dev  # tests
    libbenchmark-dev           # benchmarks
    clang-format               # the format check of the sources (scripts/check-format.sh)
    git                        # the format check lists the tracked sources
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
