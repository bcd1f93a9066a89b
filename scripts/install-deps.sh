#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools libqt6sql6-mysql libqt6opengl6-dev libgl-dev
  qt6-translations-l10n
  libzip-dev zip unzip curl python3 time
  libdeflate-dev libisal-dev libsodium-dev
  # the SHA-256 of downloads on Linux (OpenSSL's, with the processor's SHA
  # instructions); on Windows the system's own (CNG)
  libssl-dev
  mariadb-server mariadb-client
  libmariadb-dev
  xvfb xauth x11-utils xdotool imagemagick
  binutils-mingw-w64-i686
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 locales
  # scripts/windows-deps.sh: dpkg-source unpacks Debian's sources, libsodium's
  # tree needs autotools, ISA-L's 64-bit Windows assembly needs nasm
  dpkg-dev autoconf automake libtool nasm
  # https downloads (the tests' own TLS server and its certificates),
  # bench/parada.sh (the vendor's folder over a throttled link on loopback),
  # tst_tls_banco's test authority, and the Wine test of the signing tool,
  # which checks its Ed25519 signatures with openssl (xxd for the key)
  nginx openssl xxd
  # the archive tests read our archives with 7-Zip and libzip's zipcmp too;
  # bench/run.sh compares packing with pigz and measures libdeflate's rates
  7zip zipcmp pigz libdeflate-tools
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
