#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the station needs.
# Quick when everything is present; as a non-root user it prints the command to run.
set -euo pipefail

packages=(
  build-essential cmake ninja-build
  qt6-base-dev qt6-websockets-dev
  mpv espeak-ng sox
  pulseaudio pulseaudio-utils libebur128-dev libsoxr-dev
  icecast2 ffmpeg
  libasound2-dev libxcb1-dev pkg-config
  libavformat-dev libavcodec-dev libswresample-dev
  xvfb
  chromium
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with:  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
