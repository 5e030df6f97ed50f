#!/usr/bin/env bash
# What a sysop gets from `cmake --install` and from the Debian package, tried in a scratch
# directory away from the source and build trees:
#   install      the installed program (under a prefix, and staged under DESTDIR) makes a
#                demo BBS and runs KALDERUS with piped keys (the modules found under
#                lib/bbshost beside bin/), and listens on an SSH port with the SSH line
#                found there; its manual pages render without a warning and
#                name every sub-command and option its --help has
#   unit-verify  systemd-analyze accepts the installed unit, its manual pages included
#   unit-run     the unit's ExecStart, with its default environment, serves a telnet caller,
#                and SIGTERM to the listener alone (KillMode=mixed) writes the caller back
#   deb          cpack's .deb declares its libraries' packages, and its files, unpacked into
#                a scratch root, run as the installed copy does
# Usage: ship_test.sh PART BUILD_DIR. Exit 0 passed, 77 skipped (the reason printed), else failed.
set -euo pipefail
part=$1
build=$(cd "$2" && pwd)
tmp=$(mktemp -d)
listener=""
cleanup() {
  [ -n "$listener" ] && kill -KILL "$listener" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
cd "$tmp"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
skip() {
  echo "SKIPPED: $*"
  exit 77
}

install_to() {
  cmake --install "$build" --prefix "$1" >"$tmp/install.log" || { cat "$tmp/install.log" >&2; fail "cmake --install"; }
}

# A demo BBS made by the program under $1 (a prefix), KALDERUS run on it with keys on a pipe:
# Enter past the title, 6 to Nina Newcomer's record, q to leave.
demo_and_editor() {
  local prefix=$1 bbs=${2:-$tmp/bbs}
  "$prefix/bin/bbshost" demo "$bbs" >/dev/null || fail "bbshost demo"
  printf '\r6q' | "$prefix/bin/bbshost" run --dir "$bbs" --module kalderus >"$tmp/screen.ans" 2>"$tmp/run.err" ||
    fail "bbshost run --module kalderus: $(cat "$tmp/run.err")"
  grep -aq 'KALDERUS' "$tmp/screen.ans" || fail "the screen has no KALDERUS title"
  grep -aq 'Nina Newcomer' "$tmp/screen.ans" || fail "the editor did not show record 2"
  # onlval is resident in the demo: loaded in every session, so a miss would be logged.
  if grep -q 'cannot load' "$bbs/bbshost.log"; then fail "$(grep 'cannot load' "$bbs/bbshost.log")"; fi
}

# The program under $1 (a prefix) listens on an SSH port on the BBS $2, the SSH line loaded
# from its lib/bbshost.
ssh_line_found() {
  local prefix=$1 bbs=$2 pid started="" try
  for try in 1 2 3 4 5; do
    "$prefix/bin/bbshost" listen --dir "$bbs" --no-telnet --ssh-port $((20000 + RANDOM % 20000)) --nodes 1-2 \
      </dev/null >"$tmp/ssh.out" 2>&1 &
    pid=$!
    listener=$pid
    for _ in $(seq 50); do
      grep -q 'listening on' "$tmp/ssh.out" && { started=yes; break; }
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    [ -n "$started" ] && break
    wait "$pid" || true
  done
  [ -n "$started" ] || fail "the program did not listen on an SSH port: $(cat "$tmp/ssh.out")"
  grep -qF "$prefix/lib/bbshost/ssh_line.so" "/proc/$pid/maps" || fail "the SSH line was not loaded from $prefix/lib/bbshost"
  kill -TERM "$pid"
  wait "$pid" || fail "the SSH listener ended with status $? after SIGTERM"
  listener=""
}

# groff's warnings for a page; none expected.
render() {
  local page=$1 warnings
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff cannot render $page"
  [ -z "$warnings" ] || fail "groff warns on $page: $warnings"
  if command -v man >/dev/null; then
    man -l "$page" 2>&1 >/dev/null | grep . && fail "man -l $page warns"
  fi
  return 0
}

# Every sub-command of `bbshost --help` (and of `bbshost users --help`) has its part in
# bbshost(1), and every option of each command's --help is in the page.
page_names_every_command() {
  local program=$1 page=$2 command sub option
  for command in $("$program" --help | sed -n '/^Subcommands:/,$s/^  \([a-z][a-z0-9-]*\)  .*/\1/p'); do
    grep -q "^\.SS \"bbshost $command\"" "$page" || fail "bbshost(1) has no part for $command"
    for option in $("$program" $command --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u); do
      grep -qF -- "${option//-/\\-}" "$page" || fail "bbshost(1) does not name $option of $command"
    done
  done
  for sub in $("$program" users --help | sed -n 's/^  \([a-z][a-z0-9-]*\)  .*/\1/p'); do
    grep -q "^\.SS \"bbshost users $sub\"" "$page" || fail "bbshost(1) has no part for users $sub"
    for option in $("$program" users "$sub" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u); do
      grep -qF -- "${option//-/\\-}" "$page" || fail "bbshost(1) does not name $option of users $sub"
    done
  done
}

case $part in
install)
  command -v groff >/dev/null || skip "groff is not installed (package groff-base)"
  prefix=$tmp/usr
  install_to "$prefix"
  for f in bin/bbshost lib/bbshost/kalderus.so lib/bbshost/onlval.so lib/bbshost/ssh_line.so share/man/man5/bbshost.cfg.5 \
    share/doc/bbshost/README.md lib/systemd/system/bbshost@.service lib/sysusers.d/bbshost.conf; do
    [ -f "$prefix/$f" ] || fail "the install has no $f"
  done
  # Only lib/bbshost holds the modules here, so the session below proves the program found them there.
  if ls "$prefix/bin" | grep -q '\.so$'; then fail "modules installed beside the program"; fi
  demo_and_editor "$prefix"
  ssh_line_found "$prefix" "$tmp/bbs"
  [ "$("$prefix/bin/bbshost" --version)" = "bbshost $(sed -n 's/.*kBbshostVersion\[\] = "\(.*\)".*/\1/p' \
    "$(dirname "$0")/../bbshost/app/version.h")" ] || fail "bbshost --version does not give version.h's version"
  # Staged under a root for /usr, as a package build does: the unit names the final place, and
  # the staged program finds the staged modules.
  DESTDIR=$tmp/stage cmake --install "$build" --prefix /usr >"$tmp/stage.log" || { cat "$tmp/stage.log" >&2; fail "DESTDIR install"; }
  grep -q '^ExecStart=/usr/bin/bbshost listen ' "$tmp/stage/usr/lib/systemd/system/bbshost@.service" ||
    fail "the staged unit does not run /usr/bin/bbshost"
  demo_and_editor "$tmp/stage/usr" "$tmp/stage-bbs"
  render "$prefix/share/man/man5/bbshost.cfg.5"
  [ -f "$prefix/share/man/man1/bbshost.1" ] || skip "the program and its BBS work; bbshost(1) was not made: help2man is not installed"
  render "$prefix/share/man/man1/bbshost.1"
  page_names_every_command "$prefix/bin/bbshost" "$prefix/share/man/man1/bbshost.1"
  ;;

unit-verify)
  command -v systemd-analyze >/dev/null || skip "systemd-analyze is not installed (package systemd)"
  prefix=$tmp/usr
  install_to "$prefix"
  [ -f "$prefix/share/man/man1/bbshost.1" ] || skip "bbshost(1) was not made (help2man is not installed); the unit's Documentation= names it"
  # verify also runs `man` on each Documentation= page and checks that ExecStart can be run.
  out=$(MANPATH=$prefix/share/man systemd-analyze verify "$prefix/lib/systemd/system/bbshost@.service" 2>&1) ||
    fail "systemd-analyze verify: $out"
  [ -z "$out" ] || fail "systemd-analyze verify: $out"
  ;;

unit-run)
  prefix=$tmp/usr
  install_to "$prefix"
  unit=$prefix/lib/systemd/system/bbshost@.service
  "$prefix/bin/bbshost" demo "$tmp/bbs" >/dev/null || fail "bbshost demo"
  # The command line as systemd makes it: the unit's Environment= defaults, the state
  # directory systemd would make, and a port of this test's own.
  exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
  [ -n "$exec_start" ] || fail "the unit has no ExecStart"
  case $exec_start in "$prefix/bin/bbshost "*) ;; *) fail "ExecStart does not run the installed program: $exec_start" ;; esac
  for assignment in $(sed -n 's/^Environment=//p' "$unit"); do export "${assignment?}"; done
  export STATE_DIRECTORY=$tmp/bbs
  [ "$(sed -n 's/^KillMode=//p' "$unit")" = mixed ] || fail "the unit does not send SIGTERM to the listener alone"
  started=""
  for try in 1 2 3 4 5; do
    PORT=$((20000 + RANDOM % 20000))
    eval "set -- $exec_start"
    "$@" </dev/null >"$tmp/listen.out" 2>"$tmp/listen.err" &
    listener=$!
    for _ in $(seq 50); do
      grep -q 'listening on' "$tmp/listen.err" && { started=yes; break; }
      kill -0 "$listener" 2>/dev/null || break
      sleep 0.1
    done
    [ -n "$started" ] && break
    wait "$listener" || true
    listener=""
  done
  [ -n "$started" ] || fail "the unit's command did not start listening: $(cat "$tmp/listen.err")"
  exec 3<>"/dev/tcp/127.0.0.1/$PORT"
  cat <&3 >"$tmp/caller.out" &
  reader=$!
  until_seen() {
    for _ in $(seq 100); do
      LC_ALL=C grep -aq "$1" "$tmp/caller.out" && return 0
      sleep 0.1
    done
    fail "the caller never saw \"$1\""
  }
  until_seen 'Your name:'
  printf 'Sam Sysop\r' >&3
  until_seen 'Password:'
  printf 'demo\r' >&3
  until_seen 'Does it look right'
  printf 'y' >&3
  for _ in $(seq 100); do
    grep -q 'Logged in: Sam Sysop' "$tmp/bbs/bbshost.log" && break
    sleep 0.1
  done
  grep -q 'Logged in: Sam Sysop' "$tmp/bbs/bbshost.log" || fail "the caller's session did not begin"
  until_seen 'Your choice:'
  # The sysop at the node's console from another terminal: the screen as the caller has it,
  # then Alt-V through a terminal of its own (script(1)), a template applied, Alt-X.
  "$prefix/bin/bbshost" console --dir "$tmp/bbs" --node 1 --screen >"$tmp/console.out" || fail "console --screen"
  grep -q 'Your choice:' "$tmp/console.out" || fail "the console did not show the caller's screen: $(cat "$tmp/console.out")"
  if command -v script >/dev/null; then
    { sleep 1; printf '\033v'; sleep 1; printf '\r'; sleep 0.5; printf '\033'; sleep 0.5; printf '\033x'; } |
      TERM=xterm script -qfec "$prefix/bin/bbshost console --dir $tmp/bbs --node 1" /dev/null >"$tmp/attached.out" 2>&1 ||
      fail "the attached console did not detach cleanly: $(tail -c 400 "$tmp/attached.out")"
    until_seen 'The sysop is changing your level'
    until_seen 'for you in message area'
  fi
  # What systemd does on stop with KillMode=mixed: SIGTERM to the main process only.
  kill -TERM "$listener"
  status=0
  wait "$listener" || status=$?
  listener=""
  exec 3>&-
  kill "$reader" 2>/dev/null || true
  [ "$status" -eq 0 ] || fail "the listener ended with status $status after SIGTERM"
  grep -q 'Logged off: Sam Sysop' "$tmp/bbs/bbshost.log" || fail "the caller was not written back: $(cat "$tmp/bbs/bbshost.log")"
  if grep -q 'killed' "$tmp/bbs/bbshost.log"; then fail "a node had to be killed"; fi
  grep -q 'stopped listening' "$tmp/bbs/bbshost.log" || fail "the listener did not log its stop"
  ;;

deb)
  command -v cpack >/dev/null || skip "cpack is not installed"
  command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed (package dpkg)"
  cpack -G DEB -B "$tmp/pkg" --config "$build/CPackConfig.cmake" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log" >&2; fail "cpack -G DEB"; }
  deb=$(ls "$tmp"/pkg/*.deb)
  depends=$(dpkg-deb -f "$deb" Depends)
  # Each shared library the program or its SSH line links comes with the package that holds it.
  ldd "$build/ssh_line.so" | grep -q libssh || fail "ssh_line.so does not link libssh"
  for library in libtelnet libncursesw libtinfo libssh; do
    if ldd "$build/bbshost" "$build/ssh_line.so" | grep -q "$library"; then
      echo "$depends" | grep -q "$library" || fail "the package does not depend on $library: $depends"
    fi
  done
  dpkg-deb -c "$deb" >"$tmp/contents"
  for f in ./usr/bin/bbshost ./usr/lib/bbshost/kalderus.so ./usr/lib/bbshost/onlval.so ./usr/lib/bbshost/ssh_line.so \
    ./usr/lib/systemd/system/bbshost@.service ./usr/share/man/man5/bbshost.cfg.5 ./usr/share/doc/bbshost/README.md; do
    grep -q " $f\$" "$tmp/contents" || fail "the package has no $f"
  done
  mkdir "$tmp/control"
  dpkg-deb -e "$deb" "$tmp/control"
  for script in postinst prerm postrm; do
    [ -x "$tmp/control/$script" ] || fail "the package has no $script"
    sh -n "$tmp/control/$script" || fail "$script does not parse"
  done
  grep -q '^ExecStart=/usr/bin/bbshost listen ' <(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/systemd/system/bbshost@.service) ||
    fail "the packaged unit does not run /usr/bin/bbshost"
  dpkg-deb -x "$deb" "$tmp/root"
  demo_and_editor "$tmp/root/usr"
  ssh_line_found "$tmp/root/usr" "$tmp/bbs"
  ;;

*)
  fail "no part $part (install, unit-verify, unit-run, deb)"
  ;;
esac
echo "passed: $part"
