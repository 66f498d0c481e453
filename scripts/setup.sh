#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run its demo.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential g++ cmake ninja-build pkg-config git ca-certificates \
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n \
  libqt6opengl6-dev libgl-dev \
  libzip-dev zlib1g-dev zipcmp zipmerge ziptool zip unzip \
  libsodium-dev minisign \
  nlohmann-json3-dev \
  googletest libgtest-dev libgmock-dev \
  libcups2-dev cups cups-client cups-daemon \
  xvfb xauth fonts-noto-cjk fonts-dejavu-core \
  util-linux procps python3 \
  dpkg-dev file desktop-file-utils shared-mime-info libxml2-utils \
  groff-base bash-completion \
  clang libclang-rt-dev \
  >/dev/null
