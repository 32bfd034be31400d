# Installs the Debian packages the build, the tests and the host need.
# Sourced by scripts/test and scripts/run; a no-op when all are present.
SB_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libsqlite3-dev sqlite3 libpq-dev postgresql-15 postgresql-client-15 postgresql-contrib
  libxlsxwriter-dev liborcus-dev libfreexl-dev libcurl4-openssl-dev libsodium-dev libssl-dev
  libcpp-httplib-dev nlohmann-json3-dev libgtest-dev libgmock-dev
  python3 iproute2 unzip
  unicode-data  # the Unicode Han readings the pinyin table test compares with
  chromium fonts-wqy-microhei nodejs
)
# The browser end-to-end test needs npm; some nodejs builds carry their own.
command -v npm >/dev/null 2>&1 || SB_PACKAGES+=(npm)
# scripts/fuzz alone: clang and its libFuzzer and sanitizer runtimes.
SB_FUZZ_PACKAGES=(clang libclang-rt-dev)
sb_install_deps() {  # [extra packages...]
  local missing=()
  for p in "${SB_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}
