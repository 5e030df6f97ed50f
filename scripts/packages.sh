# Installs the Debian packages named as arguments when any of them is missing.
need_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing ${missing[*]}" >&2
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# npm for the browser page's xterm.js: Debian's nodejs and npm, only where no npm is on the PATH
# (a newer one installed otherwise is kept).
need_npm() {
  command -v npm >/dev/null 2>&1 || need_packages nodejs npm
}

# What building and testing needs.
BUILD_PACKAGES=(cmake make g++ libgtest-dev libgmock-dev libncurses-dev libvterm-dev libcli11-dev libtelnet-dev libssh-dev libwebsockets-dev zlib1g-dev)
# The manual page from the program's --help, rendering it in the tests, the Debian package's dependencies.
BUILD_PACKAGES+=(help2man groff-base dpkg-dev)
FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)
# What the SSH tests drive: OpenSSH's own client, and sshpass to type its password.
SSH_TEST_PACKAGES=(openssh-client sshpass)
# The README's example scripts read json with jq.
TEST_PACKAGES=(jq)
# The Debian package's checks: lintian on the .deb (some 15 s to install, 6 s a run) and
# logrotate on the log's rotation.
TEST_PACKAGES+=(lintian logrotate)
# The browser caller's tests and bench drive Debian's Chromium (headless).
BROWSER_TEST_PACKAGES=(chromium)
# scripts/lint: the layout, the code map, clang-tidy.
LINT_PACKAGES=(clang-format-14 clang-tidy-14 python3 git)
