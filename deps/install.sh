# Sourced by ./run and ./test: installs the Debian packages of the given lists that are missing.
vm_install_deps() {
  local lists=("$@") missing=() pkg
  for list in "${lists[@]}"; do
    while read -r pkg; do
      pkg=${pkg%%#*}; pkg=${pkg//[[:space:]]/}
      [ -n "$pkg" ] || continue
      if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$pkg")
      fi
    done < "$list"
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# vm_configure BUILD [OPTION...]: configures the tree in BUILD with these options. The configure
# step runs every time, also on a folder configured before, so that a changed option (VM_WERROR
# in CI, say) takes effect on a machine that is not clean; with nothing changed it is quick and
# rebuilds nothing. Run again, it tells only notices and warnings.
vm_configure() {
  local build=$1 quiet=()
  shift
  # ccache hits across checkouts of the tree in other folders: paths inside the tree are hashed
  # relative to it, and the build folder written into the debug information is not hashed.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
  [ -f "$build/build.ninja" ] && quiet=(--log-level=NOTICE)
  cmake "${quiet[@]}" -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVM_WERROR="${VM_WERROR:-OFF}" "$@"
}

vm_configure_and_build() {
  # Arguments: the targets to build; none builds everything (tests, benchmarks, fuzz replays).
  local build=${VM_BUILD_DIR:-build}
  vm_configure "$build"
  if [ $# -gt 0 ]; then
    cmake --build "$build" -j "$(nproc)" --target "$@"
  else
    cmake --build "$build" -j "$(nproc)"
  fi
}
