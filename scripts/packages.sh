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
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

# What every build needs.
build_packages=(cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools qt6-httpserver-dev qt6-websockets-dev libssl-dev
                libqt6sql6-sqlite libqt6sql6-psql postgresql libgl-dev xvfb xauth curl apache2-utils iproute2 iptables desktop-file-utils appstream dpkg-dev)
