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
#   deb          cpack's .deb declares its libraries' packages, holds its pages gzipped, its
#                copyright, changelog and log rotation, and its files, unpacked into a scratch
#                root, run as the installed copy does
#   deb-scripts  the maintainer scripts, with stand-ins for systemctl and the system: an
#                upgrade try-restarts the running BBSes, a removal stops them, a first install
#                starts none
#   lintian      lintian finds no error in the .deb
#   logrotate    logrotate accepts the installed rotation, and a log rotated under a running
#                listener gets its next line in a new bbshost.log
# Usage: ship_test.sh PART BUILD_DIR. Exit 0 passed, 77 skipped (the reason printed), else failed.
set -euo pipefail
part=$1
build=$(cd "$2" && pwd)
version=$(sed -n 's/.*kBbshostVersion\[\] = "\(.*\)".*/\1/p' "$(dirname "$0")/../bbshost/app/version.h")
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

# Starts the command line $2 (shell words, ${PORT} among them) in the background with PORT a
# free port, trying another port if it is taken, until its standard error ($1) says it listens;
# $listener is its process.
start_listening() {
  local err=$1 command=$2 started="" try
  for try in 1 2 3 4 5; do
    PORT=$((20000 + RANDOM % 20000))
    eval "set -- $command"
    "$@" </dev/null >"$tmp/listen.out" 2>"$err" &
    listener=$!
    for _ in $(seq 50); do
      grep -q 'listening on' "$err" && { started=yes; break; }
      kill -0 "$listener" 2>/dev/null || break
      sleep 0.1
    done
    [ -n "$started" ] && return 0
    wait "$listener" || true
    listener=""
  done
  fail "$command did not start listening: $(cat "$err")"
}

# The program under $1 (a prefix) listens on an SSH port on the BBS $2, the SSH line loaded
# from its lib/bbshost.
ssh_line_found() {
  local prefix=$1 bbs=$2
  start_listening "$tmp/ssh.err" '"$prefix/bin/bbshost" listen --dir "$bbs" --no-telnet --ssh-port ${PORT} --nodes 1-2'
  grep -qF "$prefix/lib/bbshost/ssh_line.so" "/proc/$listener/maps" || fail "the SSH line was not loaded from $prefix/lib/bbshost"
  kill -TERM "$listener"
  wait "$listener" || fail "the SSH listener ended with status $? after SIGTERM"
  listener=""
}

# The program under $1 (a prefix) serves browsers on an HTTP port on the BBS $2, the browser
# line loaded from its lib/bbshost.
web_line_found() {
  local prefix=$1 bbs=$2
  mkdir -p "$tmp/page"
  echo '<title>{{BBS_NAME}}</title>' >"$tmp/page/index.html"
  start_listening "$tmp/web.err" '"$prefix/bin/bbshost" listen --dir "$bbs" --no-telnet --http-port ${PORT} --http-page "$tmp/page" --nodes 1-2'
  grep -qF "$prefix/lib/bbshost/web_line.so" "/proc/$listener/maps" || fail "the browser line was not loaded from $prefix/lib/bbshost"
  kill -TERM "$listener"
  wait "$listener" || fail "the browsers' listener ended with status $? after SIGTERM"
  listener=""
}

# groff's warnings for a page (installed gzipped); none expected.
render() {
  local page=$1 warnings
  warnings=$(gzip -dc "$page" | groff -man -Tutf8 -ww -z 2>&1) || fail "groff cannot render $page"
  [ -z "$warnings" ] || fail "groff warns on $page: $warnings"
  if command -v man >/dev/null; then
    man -l "$page" 2>&1 >/dev/null | grep . && fail "man -l $page warns"
  fi
  return 0
}

# Every sub-command of `bbshost --help` (and of `bbshost users --help`) has its part in
# bbshost(1) (given gzipped), and every option of each command's --help is in the page.
page_names_every_command() {
  local program=$1 page=$tmp/page.1 command sub option
  gzip -dc "$2" >"$page"
  for command in $("$program" --help | sed -n '/^Commands:/,$s/^  \([a-z][a-z0-9-]*\)  .*/\1/p'); do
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
  # Each field `users set` takes is an item of its own: its name alone on the line after .TP.
  local fields=0 field
  for field in $("$program" users set --help | sed -n '/^Fields:/,$s/^  \([a-zA-Z0-9]*\)  .*/\1/p'); do
    fields=$((fields + 1))
    sed -n '/^\.SS "bbshost users set"/,/^\.SS /p' "$page" | grep -A1 -x '\.TP' | grep -qx -- "$field" ||
      fail "bbshost(1) does not list the field $field of users set on a line of its own"
  done
  [ "$fields" -gt 20 ] || fail "users set --help lists $fields fields"
}

# The version of the newest entry of the Debian changelog $1 (gzipped) is version.h's.
changelog_has_version() {
  local top
  top=$(gzip -dc "$1" | head -1)
  case $top in "bbshost ($version) "*) ;; *) fail "the changelog begins \"$top\", not with version $version" ;; esac
}

# The assignments of the environment file $1 as systemd reads one (systemd.exec(5),
# EnvironmentFile=), a KEY=VALUE line each: blank lines, lines without "=" and lines that begin
# with # or ; are left out, the blanks around the value dropped; a value in single quotes is
# taken as it is, one in double quotes with \" \\ \` \$ unescaped, an unquoted one with
# each \X made X; nothing is expanded.
systemd_env() {
  local line key value
  while IFS= read -r line || [ -n "$line" ]; do
    case $line in '' | '#'* | ';'*) continue ;; esac
    case $line in *=*) ;; *) continue ;; esac
    key=${line%%=*}
    key=${key//[[:space:]]/}
    value=${line#*=}
    value=${value#"${value%%[![:space:]]*}"}
    value=${value%"${value##*[![:space:]]}"}
    if [[ $value == \'*\' && ${#value} -ge 2 ]]; then
      value=${value:1:${#value}-2}
    elif [[ $value == \"*\" && ${#value} -ge 2 ]]; then
      value=$(printf '%s' "${value:1:${#value}-2}" | sed 's/\\\([\\"`$]\)/\1/g')
    else
      value=$(printf '%s' "$value" | sed 's/\\\(.\)/\1/g')
    fi
    printf '%s=%s\n' "$key" "$value"
  done <"$1"
}

# The .deb that cpack makes of the build, in $tmp/pkg; its path in $deb.
make_deb() {
  command -v cpack >/dev/null || skip "cpack is not installed"
  command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed (package dpkg)"
  cpack -G DEB -B "$tmp/pkg" --config "$build/CPackConfig.cmake" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log" >&2; fail "cpack -G DEB"; }
  deb=$(ls "$tmp"/pkg/*.deb)
}

case $part in
install)
  command -v groff >/dev/null || skip "groff is not installed (package groff-base)"
  prefix=$tmp/usr
  install_to "$prefix"
  for f in bin/bbshost lib/bbshost/kalderus.so lib/bbshost/onlval.so lib/bbshost/ssh_line.so lib/bbshost/web_line.so \
    share/man/man5/bbshost.cfg.5.gz \
    share/doc/bbshost/README.md share/doc/bbshost/copyright share/doc/bbshost/changelog.gz \
    lib/systemd/system/bbshost@.service lib/sysusers.d/bbshost.conf etc/logrotate.d/bbshost; do
    [ -f "$prefix/$f" ] || fail "the install has no $f"
  done
  changelog_has_version "$prefix/share/doc/bbshost/changelog.gz"
  # Only lib/bbshost holds the modules here, so the session below proves the program found them there.
  if ls "$prefix/bin" | grep -q '\.so$'; then fail "modules installed beside the program"; fi
  demo_and_editor "$prefix"
  ssh_line_found "$prefix" "$tmp/bbs"
  web_line_found "$prefix" "$tmp/bbs"
  [ "$("$prefix/bin/bbshost" --version)" = "bbshost $version" ] || fail "bbshost --version does not give version.h's version"
  # Staged under a root for /usr, as a package build does: the unit names the final place, and
  # the staged program finds the staged modules.
  DESTDIR=$tmp/stage cmake --install "$build" --prefix /usr >"$tmp/stage.log" || { cat "$tmp/stage.log" >&2; fail "DESTDIR install"; }
  grep -q '^ExecStart=/usr/bin/bbshost listen ' "$tmp/stage/usr/lib/systemd/system/bbshost@.service" ||
    fail "the staged unit does not run /usr/bin/bbshost"
  # A /usr install's configuration goes to /etc, as the package's does.
  [ -f "$tmp/stage/etc/logrotate.d/bbshost" ] || fail "the install for /usr has no /etc/logrotate.d/bbshost"
  demo_and_editor "$tmp/stage/usr" "$tmp/stage-bbs"
  render "$prefix/share/man/man5/bbshost.cfg.5.gz"
  [ -f "$prefix/share/man/man1/bbshost.1.gz" ] || skip "the program and its BBS work; bbshost(1) was not made: help2man is not installed"
  render "$prefix/share/man/man1/bbshost.1.gz"
  page_names_every_command "$prefix/bin/bbshost" "$prefix/share/man/man1/bbshost.1.gz"
  ;;

unit-verify)
  command -v systemd-analyze >/dev/null || skip "systemd-analyze is not installed (package systemd)"
  prefix=$tmp/usr
  install_to "$prefix"
  [ -f "$prefix/share/man/man1/bbshost.1.gz" ] || skip "bbshost(1) was not made (help2man is not installed); the unit's Documentation= names it"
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
  # SIGHUP stops the listener as SIGTERM does, and nothing is re-read without a restart.
  if grep -q '^ExecReload=' "$unit"; then fail "the unit has an ExecReload, which would stop the BBS"; fi
  # The example .env as the unit's EnvironmentFile= reads it, each value also what a shell that
  # sources the file gets, then used as a sysop's /etc/bbshost/NAME.env would be.
  env_file=$prefix/share/doc/bbshost/examples/bbshost.env
  systemd_env "$env_file" >"$tmp/env.systemd"
  [ -s "$tmp/env.systemd" ] || fail "the example .env sets nothing"
  # shellcheck disable=SC2016
  env -i sh -c '. "$1" || exit 1; shift; for key; do eval "value=\${$key}"; printf "%s=%s\n" "$key" "$value"; done' \
    sh "$env_file" $(cut -d= -f1 "$tmp/env.systemd") >"$tmp/env.shell" 2>"$tmp/env.err" ||
    fail "a shell cannot source the example .env: $(cat "$tmp/env.err")"
  [ ! -s "$tmp/env.err" ] || fail "a shell sourcing the example .env says: $(cat "$tmp/env.err")"
  cmp -s "$tmp/env.systemd" "$tmp/env.shell" ||
    fail "systemd and a shell read the example .env apart: $(diff "$tmp/env.systemd" "$tmp/env.shell")"
  while IFS= read -r assignment; do export "${assignment?}"; done <"$tmp/env.systemd"
  start_listening "$tmp/listen.err" "$exec_start"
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
  make_deb
  depends=$(dpkg-deb -f "$deb" Depends)
  # Each shared library the program or its SSH line links comes with the package that holds it.
  ldd "$build/ssh_line.so" | grep -q libssh || fail "ssh_line.so does not link libssh"
  ldd "$build/web_line.so" | grep -q libwebsockets || fail "web_line.so does not link libwebsockets"
  for library in libtelnet libncursesw libtinfo libssh libwebsockets; do
    if ldd "$build/bbshost" "$build/ssh_line.so" "$build/web_line.so" | grep -q "$library"; then
      echo "$depends" | grep -q "$library" || fail "the package does not depend on $library: $depends"
    fi
  done
  dpkg-deb -c "$deb" >"$tmp/contents"
  for f in ./usr/bin/bbshost ./usr/lib/bbshost/kalderus.so ./usr/lib/bbshost/onlval.so ./usr/lib/bbshost/ssh_line.so \
    ./usr/lib/bbshost/web_line.so \
    ./usr/lib/systemd/system/bbshost@.service ./usr/share/man/man5/bbshost.cfg.5.gz ./usr/share/doc/bbshost/README.md \
    ./usr/share/doc/bbshost/copyright ./usr/share/doc/bbshost/changelog.gz ./etc/logrotate.d/bbshost; do
    grep -q " $f\$" "$tmp/contents" || fail "the package has no $f"
  done
  if grep ' ./usr/share/man/.*[^z]$' "$tmp/contents" | grep -v '/$'; then fail "the package has manual pages not gzipped"; fi
  mkdir "$tmp/control"
  dpkg-deb -e "$deb" "$tmp/control"
  for script in postinst prerm postrm; do
    [ -x "$tmp/control/$script" ] || fail "the package has no $script"
    sh -n "$tmp/control/$script" || fail "$script does not parse"
  done
  # dpkg keeps a sysop's changes to the rotation over an upgrade only if it is a conffile.
  grep -qx /etc/logrotate.d/bbshost "$tmp/control/conffiles" || fail "/etc/logrotate.d/bbshost is not a conffile"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not version.h's"
  grep -q '^ExecStart=/usr/bin/bbshost listen ' <(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/systemd/system/bbshost@.service) ||
    fail "the packaged unit does not run /usr/bin/bbshost"
  dpkg-deb -x "$deb" "$tmp/root"
  demo_and_editor "$tmp/root/usr"
  ssh_line_found "$tmp/root/usr" "$tmp/bbs"
  web_line_found "$tmp/root/usr" "$tmp/bbs"
  ;;

deb-scripts)
  command -v deb-systemd-invoke >/dev/null || skip "deb-systemd-invoke is not installed (package init-system-helpers)"
  make_deb
  dpkg-deb -e "$deb" "$tmp/control"
  # Stand-ins record each call in $tmp/calls: systemctl, the user tools, and a policy-rc.d
  # that lets everything run, in a root of its own for the real deb-systemd-invoke (which
  # passes each call on to systemctl); "systemd runs" is a scratch directory in place of
  # /run/systemd/system.
  mkdir -p "$tmp/bin" "$tmp/policy-root/usr/sbin"
  for tool in systemctl systemd-sysusers adduser getent policy-rc.d; do
    printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$tool" "$tmp/calls" >"$tmp/stand-in.$tool"
    chmod +x "$tmp/stand-in.$tool"
  done
  # getent says whether the user bbs is there (exit 0) or not (2).
  printf 'exit ${BBS_USER_STATUS:-0}\n' >>"$tmp/stand-in.getent"
  mv "$tmp/stand-in.policy-rc.d" "$tmp/policy-root/usr/sbin/policy-rc.d"
  printf '#!/bin/sh\nDPKG_ROOT=%s exec %s "$@"\n' "$tmp/policy-root" "$(command -v deb-systemd-invoke)" >"$tmp/bin/deb-systemd-invoke"
  chmod +x "$tmp/bin/deb-systemd-invoke"
  for script in postinst prerm postrm; do
    sed "s|/run/systemd/system|$tmp/run-systemd|g" "$tmp/control/$script" >"$tmp/$script"
  done
  # script and its arguments | systemd runs | the user bbs is there | systemd-sysusers is there |
  # what must be called, in order ("; " between calls)
  reload='systemctl --system daemon-reload'
  restart="$reload; policy-rc.d bbshost@*.service try-restart; systemctl try-restart bbshost@*.service"
  cases=(
    "postinst configure|yes|yes|yes|$reload"
    "postinst configure 1.0.0|yes|yes|yes|$restart"
    "postinst abort-upgrade 1.0.1|yes|yes|yes|$restart"
    "postinst configure 1.0.0|no|yes|yes|"
    "postinst configure|yes|no|yes|systemd-sysusers /usr/lib/sysusers.d/bbshost.conf; $reload"
    "postinst configure|no|no|no|adduser --system --group --home /var/lib/bbshost --no-create-home --quiet bbs"
    "prerm upgrade 1.0.1|yes|yes|yes|"
    "prerm remove|yes|yes|yes|policy-rc.d bbshost@*.service stop; systemctl stop bbshost@*.service"
    "prerm remove|no|yes|yes|"
    "postrm remove|yes|yes|yes|systemctl daemon-reload"
  )
  for c in "${cases[@]}"; do
    IFS='|' read -r call systemd user sysusers want <<<"$c"
    rm -rf "$tmp/run-systemd" "$tmp/calls" "$tmp/bin/systemctl" "$tmp/bin/systemd-sysusers" "$tmp/bin/adduser" "$tmp/bin/getent"
    [ "$systemd" = yes ] && mkdir "$tmp/run-systemd"
    for tool in systemctl adduser getent; do cp "$tmp/stand-in.$tool" "$tmp/bin/$tool"; done
    [ "$sysusers" = yes ] && cp "$tmp/stand-in.systemd-sysusers" "$tmp/bin/systemd-sysusers"
    status=0
    read -r -a words <<<"$call"
    (cd "$tmp" && BBS_USER_STATUS=$([ "$user" = yes ] && echo 0 || echo 2) PATH=$tmp/bin /bin/sh "$tmp/${words[0]}" "${words[@]:1}" \
      >"$tmp/script.out" 2>&1) || status=$?
    [ "$status" -eq 0 ] || fail "$call (systemd $systemd) ended with status $status: $(cat "$tmp/script.out")"
    got=$(touch "$tmp/calls" && grep -v '^getent ' "$tmp/calls" | sed ':a;N;$!ba;s/\n/; /g' || true)
    [ "$got" = "$want" ] || fail "$call (systemd running: $systemd, user bbs: $user, systemd-sysusers: $sysusers) calls \"$got\", not \"$want\""
  done
  ;;

lintian)
  command -v lintian >/dev/null || skip "lintian is not installed (package lintian)"
  make_deb
  # Errors fail; warnings are printed. Running as root (as CI does) only makes lintian say so.
  status=0
  out=$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1) || status=$?
  echo "$out" | grep -v 'running with root privileges' || true
  [ "$status" -eq 0 ] || fail "lintian finds errors in the package (status $status)"
  ;;

logrotate)
  command -v logrotate >/dev/null || skip "logrotate is not installed (package logrotate)"
  prefix=$tmp/usr
  install_to "$prefix"
  rotation=$prefix/etc/logrotate.d/bbshost
  as_me="s|^\([[:space:]]*su\) .*|\1 $(id -un) $(id -gn)|"
  checked=$rotation
  if ! getent passwd bbs >/dev/null; then
    # logrotate refuses an su to a user it cannot find, and the package's postinst makes bbs.
    echo "no user bbs here: the rotation is read with su $(id -un) $(id -gn)"
    checked=$tmp/rotation-read
    sed "$as_me" "$rotation" >"$checked"
  fi
  out=$(logrotate -d -s "$tmp/logrotate.state" "$checked" 2>&1) || fail "logrotate -d refuses the rotation: $out"
  if echo "$out" | grep -i '^error'; then fail "logrotate -d: $out"; fi
  # The same rotation on a BBS of this test's own, run now as this test's user: the listener
  # has written its first line when it listens, the log is rotated under it, and its last
  # line must go to a new bbshost.log, not to the rotated one.
  mkdir -p "$tmp/lib"
  sed -e "s|/var/lib/bbshost/|$tmp/lib/|" -e "$as_me" "$rotation" >"$tmp/rotation"
  grep -q "^$tmp/lib/\*/bbshost.log {" "$tmp/rotation" || fail "the rotation does not name /var/lib/bbshost/*/bbshost.log"
  bbs=$tmp/lib/main
  "$prefix/bin/bbshost" demo "$bbs" >/dev/null || fail "bbshost demo"
  start_listening "$tmp/listen.err" "$prefix/bin/bbshost listen --dir $bbs --nodes 1-2 --bind 127.0.0.1 --port \${PORT}"
  grep -q 'listening on' "$bbs/bbshost.log" || fail "the listener did not log its start"
  logrotate -f -s "$tmp/logrotate.state" "$tmp/rotation" >"$tmp/logrotate.out" 2>&1 ||
    fail "logrotate -f: $(cat "$tmp/logrotate.out")"
  [ -f "$bbs/bbshost.log.1" ] || fail "the log was not rotated: $(ls "$bbs")"
  [ ! -e "$bbs/bbshost.log" ] || fail "the rotation made a new bbshost.log itself"
  kill -TERM "$listener"
  status=0
  wait "$listener" || status=$?
  listener=""
  [ "$status" -eq 0 ] || fail "the listener ended with status $status after SIGTERM"
  grep -q 'stopped listening' "$bbs/bbshost.log" || fail "the listener's line after the rotation is not in a new bbshost.log"
  if grep -q 'stopped listening' "$bbs/bbshost.log.1"; then fail "the listener wrote on in the rotated log"; fi
  grep -q 'listening on' "$bbs/bbshost.log.1" || fail "the rotated log lost the lines before the rotation"
  ;;

*)
  fail "no part $part (install, unit-verify, unit-run, deb, deb-scripts, lintian, logrotate)"
  ;;
esac
echo "passed: $part"
