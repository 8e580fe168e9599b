# Shared by setup.sh and test.sh.

# Debian packages the build, the tests and the fuzz targets need.
packages="cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev direwolf"

install_packages() {
  local missing=""
  for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages:$missing. Install them as root (apt-get install$missing)." >&2
    return 1
  fi
  echo "Installing:$missing"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
}

# build_tree DIR [cmake options...]
build_tree() {
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
