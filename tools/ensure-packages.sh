#!/bin/sh
# Installs the Debian packages the build needs, or says how to.
need=""
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for pkg in g++ cmake ninja-build pkg-config libgtest-dev libical-dev libcurl4-openssl-dev libxml2-dev radicale xandikos python3-caldav apache2-utils openssl python3-dbf gdal-bin python3-icalendar python3-dateutil calcurse \
           lintian python3-holidays gettext \
           khal python3-httplib2 \
           strace dpkg-dev file groff-base \
           libsdl2-dev libpng-dev zlib1g-dev console-data console-setup-linux xvfb libxtst-dev faketime; do
  have "$pkg" || need="$need $pkg"
done
[ -z "$need" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  echo "Installing:$need"
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $need
else
  echo "VelMora needs these Debian packages:$need"
  echo "Install them with:"
  echo "  sudo apt-get install -y$need"
  exit 1
fi
