#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need; only what is missing.
set -euo pipefail
PACKAGES=(
  qtbase5-dev qtbase5-dev-tools qtdeclarative5-dev qtquickcontrols2-5-dev libqt5serialport5-dev
  qtconnectivity5-dev libqt5charts5-dev libqt5datavisualization5-dev qt3d5-dev qttools5-dev
  qttools5-dev-tools libquazip1-qt5-dev zlib1g-dev qml-module-qtquick2 qml-module-qtquick-layouts
  qml-module-qtquick-controls qml-module-qtquick-controls2 qml-module-qtquick-dialogs
  qml-module-qtquick-window2 qml-module-qtcharts qml-module-qtdatavisualization qml-module-qt3d
  qml-module-qtquick-scene3d qml-module-qtmultimedia qml-module-qtgraphicaleffects
  qml-module-qtquick-virtualkeyboard qtvirtualkeyboard-plugin qml-module-qtpositioning
  qml-module-qtlocation libqt5multimedia5-plugins gstreamer1.0-plugins-base qml-module-qttest
  xvfb xauth libgl1-mesa-dri socat libbenchmark-dev libgtest-dev ninja-build ccache cmake g++
  util-linux iproute2 procps iputils-ping python3 openssl lighttpd lighttpd-mod-webdav lighttpd-mod-openssl
  unzip
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
