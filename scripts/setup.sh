#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, package and run its demo.
# Only what is missing is installed; a user who is not root is asked through sudo, root is not.
set -euo pipefail
packages=(
  build-essential g++ cmake ninja-build pkg-config git ca-certificates
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n
  libqt6opengl6-dev libgl-dev
  libzip-dev zlib1g-dev zipcmp zipmerge ziptool zip unzip
  libsodium-dev minisign
  nlohmann-json3-dev rapidjson-dev
  googletest libgtest-dev libgmock-dev
  libcups2-dev cups cups-client cups-daemon
  xvfb xauth fonts-noto-cjk fonts-dejavu-core
  util-linux procps python3 strace
  dpkg-dev file desktop-file-utils shared-mime-info libxml2-utils lintian devscripts
  groff-base bash-completion
  clang libclang-rt-dev clang-format
)
missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

. "$(dirname "$0")/as-root.sh"
# sudo keeps no environment of ours: the setting goes on the command line.
as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
as_root env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
