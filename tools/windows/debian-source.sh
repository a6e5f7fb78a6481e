# What the scripts that build a library for Windows from Debian's own source share; sourced, with
# `me` set to the script's name for its messages.

as_root() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "$me: $* needs root; run it as root or install the packages first" >&2
        exit 1
    fi
    "$@"
}

# The archive the machine already uses, as a deb-src entry beside its deb entry.
ensure_deb_src() {
    local list=/etc/apt/sources.list.d/debian.sources
    if grep -Rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ ||
       grep -qs '^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null; then
        return
    fi
    if [ -f "$list" ]; then
        echo "$me: adding the source entries of $list"
        as_root sh -c "sed 's/^Types: *deb\$/Types: deb-src/' '$list' > /etc/apt/sources.list.d/bravik2000-src.sources"
    elif [ -f /etc/apt/sources.list ]; then
        as_root sh -c "sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > /etc/apt/sources.list.d/bravik2000-src.list"
    else
        echo "$me: no apt source list to take a deb-src entry from" >&2
        exit 1
    fi
    as_root apt-get update -qq
}

# Installs those of the named packages that are missing.
ensure_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "$me: installing ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        as_root apt-get update -qq
        as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}
