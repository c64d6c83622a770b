#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Lumetta need.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev libxkbcommon-dev libqt6svg6
    libjpeg62-turbo-dev libturbojpeg0-dev libpng-dev libtiff-dev libraw-dev libexiv2-dev
    libfreetype-dev libfontconfig-dev fonts-liberation2
    libcurl4-openssl-dev
    libimage-exiftool-perl
    xvfb xauth x11-utils imagemagick
    chromium tidy
    librsvg2-bin desktop-file-utils shared-mime-info xdotool
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
