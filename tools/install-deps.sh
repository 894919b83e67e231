#!/bin/sh
# Installs the Debian packages that building, testing and the demo need.
# Skips what is already installed; uses sudo when not run as root.
set -e

PACKAGES="cmake make g++ clang libclang-rt-14-dev pkg-config
libopenscenegraph-dev openscenegraph libnetcdf-dev netcdf-bin
libgtest-dev libgmock-dev
xvfb xauth xdotool imagemagick libgl1-mesa-dri ffmpeg
fonts-liberation gnuplot-nox time
libgdal-dev gdal-bin libmeshoptimizer-dev"

missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
echo "Installing:$missing"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
