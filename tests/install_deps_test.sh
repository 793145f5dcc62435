#!/usr/bin/env bash
# scripts/install-deps with stand-ins on PATH for dpkg-query, apt-get, lslocks, id and sleep, as on a
# machine where another apt holds the package lock (the automatic upgrades of a first start): the
# script waits for the lock, saying so in one line, up to OX_APT_LOCK_TIMEOUT seconds; apt-get
# update is tried again while another holds the lists' lock, apt-get install is given apt's own lock
# timeout. Another failure of the update ends it at once; with everything installed apt is not run.
# The stand-in sleep waits half a second, whatever is asked, so that a wait of a few tries is quick.
# Usage: install_deps_test.sh <scripts/install-deps>
# Exit: 0 passed, 1 failed.
set -u
script=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

bin="$work/bin"
mkdir "$bin"
# Installed, but for the packages listed in $work/missing.
cat > "$bin/dpkg-query" << EOF
#!/bin/sh
for p; do :; done
if grep -qx "\$p" "$work/missing" 2> /dev/null; then exit 1; fi
printf 'install ok installed'
EOF
# Each call logged as a line of its arguments. "update" fails with apt's lock message while
# $work/lists_held counts down (one try each), or with another error when $work/broken exists.
cat > "$bin/apt-get" << EOF
#!/bin/sh
echo "\$*" >> "$work/calls"
for word; do
  case "\$word" in
    update)
      if [ -e "$work/broken" ]; then echo "E: The repository 'x' does not have a Release file." >&2; exit 100; fi
      held=\$(cat "$work/lists_held" 2> /dev/null || echo 0)
      if [ "\$held" -gt 0 ]; then
        echo \$((held - 1)) > "$work/lists_held"
        echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
        echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
        exit 100
      fi
      exit 0 ;;
  esac
done
exit 0
EOF
# dpkg's lock held by another while $work/dpkg_held exists.
cat > "$bin/lslocks" << EOF
#!/bin/sh
if [ -e "$work/dpkg_held" ]; then echo /var/lib/dpkg/lock-frontend; fi
EOF
printf '#!/bin/sh\necho 0\n' > "$bin/id"
printf '#!/bin/sh\nexec /bin/sleep 0.5\n' > "$bin/sleep"
chmod +x "$bin"/*

message() { echo "install-deps: another apt holds the package lock; waiting for it (at most $1 s)"; }
# Runs the script with the stand-ins; sets rc, out (stdout), err (stderr), took (seconds), calls.
run() {
  rm -f "$work/calls"
  local start=$SECONDS
  env -u OX_APT_LOCK_TIMEOUT PATH="$bin:$PATH" "$@" bash "$script" > "$work/out" 2> "$work/err"
  rc=$?
  took=$((SECONDS - start))
  out=$(cat "$work/out")
  err=$(cat "$work/err")
  calls=$(cat "$work/calls" 2> /dev/null)
}
count() { grep -c -w -- "$1" <<< "$2"; }

# Everything installed: apt is not run.
: > "$work/missing"
run
[ "$rc" = 0 ] && [ -z "$calls" ] && [ -z "$out" ] || fail "all installed: exit $rc, apt-get called: $calls$out$err"

echo libxtst-dev > "$work/missing"

# The lists' lock held for two tries of the update: the script says so once, tries again until the
# update goes through, and installs with apt's lock timeout.
echo 2 > "$work/lists_held"
run OX_APT_LOCK_TIMEOUT=60
[ "$rc" = 0 ] || fail "lists held: exit $rc: $out$err"
[ "$out" = "$(message 60)" ] || fail "lists held: not the one line saying so: '$out'"
[ "$(count update "$calls")" = 3 ] || fail "lists held: the update was not tried again until it went through: $calls"
grep -q -- "-o DPkg::Lock::Timeout=60 install .*libxtst-dev" <<< "$calls" ||
  fail "lists held: the install did not get apt's lock timeout: $calls"

# dpkg's lock held as the install comes: said once, and the install waits by apt's lock timeout.
touch "$work/dpkg_held"
run
rm -f "$work/dpkg_held"
[ "$rc" = 0 ] && [ "$out" = "$(message 1800)" ] || fail "dpkg held: exit $rc, said: '$out' $err"
grep -q -- "-o DPkg::Lock::Timeout=1800 install " <<< "$calls" || fail "dpkg held: no lock timeout for the install: $calls"

# Held longer than OX_APT_LOCK_TIMEOUT: the script gives up after it, with apt's message, saying
# it waited once.
echo 1000 > "$work/lists_held"
run OX_APT_LOCK_TIMEOUT=2
[ "$rc" = 1 ] || fail "held too long: exit $rc"
[ "$took" -ge 1 ] && [ "$took" -lt 30 ] || fail "held too long: gave up after $took s, not after the 2 s"
[ "$out" = "$(message 2)" ] || fail "held too long: said '$out'"
grep -q "^E: Could not get lock" <<< "$err" || fail "held too long: apt's message not passed on: $err"
grep -q " install " <<< "$calls" && fail "held too long: installed all the same: $calls"

# Another failure of the update: at once, no wait.
rm -f "$work/lists_held"
touch "$work/broken"
run
[ "$rc" = 1 ] && [ "$(count update "$calls")" = 1 ] && [ -z "$out" ] ||
  fail "broken update: exit $rc, tries: $calls, said: '$out'"
grep -q "Release file" <<< "$err" || fail "broken update: apt's message not passed on: $err"

exit $failed
