#!/usr/bin/env bash
# Installs every Debian package Vandrel needs to build, test and run.
# Idempotent: prints nothing and touches nothing when all are present.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # libraries
  libsqlite3-dev libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libicu-dev
  libarchive-dev libsecret-1-dev libblkid-dev
  qt6-base-dev qt6-declarative-dev qcoro-qt6-dev
  qml6-module-qtqml qml6-module-qtqml-workerscript qml6-module-qtquick
  qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtquick-controls
  qml6-module-qtquick-layouts qml6-module-qtqml-models fonts-dejavu-core
  # the design system's vector symbols and its Qt Quick tests
  qml6-module-qtquick-shapes qml6-module-qttest
  # the catalog lists choose a delegate per row kind (DelegateChooser)
  qml6-module-qt-labs-qmlmodels
  # the folder panel of destination choices (FolderDialog; Qt's own panel lists folders with
  # the folder list model)
  qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel
  # the window on Wayland desktops
  qt6-wayland
  # tests and benchmarks (locales: the sources localedef compiles a test's locale from)
  locales googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev zlib1g-dev
  libsecret-tools gnome-keyring dbus
  # the window tests: a virtual X server and the tools that list its windows
  xvfb xauth x11-utils libxcb1-dev xdotool
  # the catalog's X tests read the display's words (OCR) to find buttons and disks
  tesseract-ocr tesseract-ocr-rus
  # the network monitor's test builds links in a private network namespace
  iproute2
  # archive disks in tests: exFAT images mounted through FUSE
  exfatprogs exfat-fuse
  # ext4 loop images of the simulated dual-volume acceptance and the loop-volume tests
  e2fsprogs mount util-linux
  # tools the program runs
  ffmpeg
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "install-deps: installing ${missing[*]}"
SUDO=""
[[ $(id -u) -eq 0 ]] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
