#!/bin/sh
# Checks the Debian package on this machine: installs it with apt-get (which
# fetches what it depends on), runs "korvel-orvix --version", removes it and
# checks that none of its files is left. Needs root. The package must not be
# installed already. Usage: packaging/test-deb.sh build/korvel-orvix_*.deb
set -eu
deb=$(realpath "$1")
files=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sed 's|^\.||')
if dpkg -s korvel-orvix >/dev/null 2>&1; then
    echo "korvel-orvix is installed already; not touching it" >&2
    exit 1
fi
apt-get install -y "$deb"
status=0
version=$(korvel-orvix --version) || status=1
echo "$version"
apt-get remove -y korvel-orvix
for f in $files; do
    if [ -e "$f" ]; then
        echo "left behind: $f" >&2
        status=1
    fi
done
if dpkg -s korvel-orvix >/dev/null 2>&1; then
    echo "the package is still known to dpkg" >&2
    status=1
fi
[ $status = 0 ] && echo "installed, ran and removed without a trace"
exit $status
