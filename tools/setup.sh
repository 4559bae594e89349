# Sourced by the other tools: installs the Debian packages that are missing.
TOLVANE_PACKAGES="g++ cmake ninja-build ccache pkg-config pybind11-dev python3-dev python3-pytest
  python3-hypothesis python3-mypy python3-venv python3-pip python3-setuptools python3-wheel libpcre2-dev libicu-dev
  libgtest-dev libbenchmark-dev clang-14 libclang-rt-14-dev clang-format git"

tolvane_install_packages() {
  local missing=()
  local pkg
  for pkg in $TOLVANE_PACKAGES; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# tolvane_build DIR [cmake options...]: configure once, then build incrementally.
tolvane_build() {
  local dir=$1
  shift
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DPython_EXECUTABLE=/usr/bin/python3 "$@" >/dev/null
  fi
  ninja -C "$dir"
}
