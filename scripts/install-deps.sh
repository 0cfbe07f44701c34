#!/usr/bin/env bash
# The one list of Debian packages the project needs. Installs only what is missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang git
  # Qt 5.15 libraries
  qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite
  qtdeclarative5-dev qtdeclarative5-dev-tools qtquickcontrols2-5-dev
  libqt5serialport5-dev libqt5sensors5-dev libqt5webview5-dev
  # QML modules the UI imports
  qml-module-qtquick2 qml-module-qtquick-controls2 qml-module-qtquick-templates2
  qml-module-qtquick-layouts qml-module-qtquick-window2 qml-module-qtquick-localstorage
  qml-module-qtgraphicaleffects qml-module-qt-labs-platform qml-module-qtwebview
  qml-module-qtwebengine qml-module-qttest
  # spreadsheet export, benchmarks, tests
  libxlsxwriter-dev libbenchmark-dev libgtest-dev
  # a time zone with daylight-saving changes for the local-time tests
  tzdata
  # reading workbooks back in the export tests
  unzip
  # firmware update tooling checked against the virtual logger
  stm32flash
  # packaging: the .deb, its manual pages and icons, and the checks of the installed files
  dpkg-dev fakeroot file help2man librsvg2-bin desktop-file-utils appstream shared-mime-info
  libxml2-utils man-db lintian
  # running the desktop program without a display
  xvfb xauth
  # extra system fonts (ImageMagick brings them too): the tests must not depend on them
  fonts-urw-base35
  # reading exported workbooks back in the screen end-to-end tests
  python3-openpyxl
  # the SVG icons of the screens
  libqt5svg5
  # make screenshots: window pictures and keys sent to the program under Xvfb
  imagemagick xdotool
  # the summary table of make bench, and peak memory of the measured commands
  python3 time
  # the office store: libpq for the programs, a PostgreSQL server (pg_virtualenv) for its tests
  libpq-dev postgresql postgresql-common postgresql-client
  # certificates for the store's TLS test
  openssl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
