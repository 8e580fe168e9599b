#!/usr/bin/env bash
# Installs what the build needs (as root, with apt-get, only what is missing), builds both
# programs and runs a short demonstration on the bundled sample data.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
install_packages
build_tree build -DSTATION_TESTS=OFF -DSTATION_SANITIZE=OFF -DSTATION_FUZZ=OFF
bash scripts/demo.sh build
