# Sourced by the scripts: installs Debian packages that are missing.
# Usage: need_packages NAME...
need_packages() {
    local missing=() p sudo=""
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    ((${#missing[@]})) || return 0
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    # A daemon's package (the test router's) must not start it, nor ask
    # anything: a policy that refuses every start, for the install only.
    local policy=/usr/sbin/policy-rc.d made=""
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null && $sudo chmod 755 "$policy" && made=1
    fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq -o Dpkg::Options::=--force-confdef \
        -o Dpkg::Options::=--force-confold "${missing[@]}"
    [ -z "$made" ] || $sudo rm -f "$policy"
}

# What every build needs.
build_packages=(cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools qt6-httpserver-dev qt6-websockets-dev libssl-dev
                libqt6sql6-sqlite libqt6sql6-psql postgresql libgl-dev xvfb xauth curl apache2-utils iproute2 iptables desktop-file-utils appstream dpkg-dev
                pkg-config libminiupnpc-dev libnatpmp-dev
                # the translations' tools and their CMake functions; a session bus for the notifications' test;
                # Qt's own translations of the standard dialogs; a window manager for looking at windows under Xvfb
                qt6-l10n-tools qt6-tools-dev dbus dbus-x11 qt6-translations-l10n openbox x11-utils)

# What the tests need beyond the build: a real UPnP and NAT-PMP router, and
# its command-line client; a headless browser and its driver for the web page.
test_packages=(miniupnpd-iptables miniupnpc chromium chromium-driver python3-selenium)
