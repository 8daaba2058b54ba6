#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Bitloom need, if missing.
set -euo pipefail

Packages=(
    g++ cmake make pkg-config
    qt6-base-dev qt6-qpa-plugins libgl-dev libglib2.0-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-dev clang-format
    libxpm-dev
    libgdk-pixbuf-2.0-dev
    libcli11-dev x11-common
    libspng-dev zlib1g-dev libpng-dev
    fonts-dejavu-core
    libxcb1-dev libx11-dev libxcb-xtest0-dev xvfb openbox xclip
    dpkg-dev file desktop-file-utils groff-base lintian binutils bubblewrap
)

Missing=()
for Package in "${Packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$Package" 2>/dev/null | grep -q "install ok installed"; then
        Missing+=("$Package")
    fi
done

if [ ${#Missing[@]} -gt 0 ]; then
    echo "Installing: ${Missing[*]}"
    Sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        Sudo="sudo"
    fi
    $Sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $Sudo apt-get install -y --no-install-recommends "${Missing[@]}"
fi
