#!/usr/bin/env bash
# scripts/test-contained on a build folder of one probe test. "anywhere": the checks that run on
# any machine, with stand-ins for `unshare` refused as in a container without the right to unshare
# or in a chroot: the run says why in one line and goes on uncontained, CI=true or not; with
# OX_REQUIRE_CONTAINED=1 it fails; and the suite's one test that needs a pid namespace of its own
# (keldad under pid 1) follows the same rule. "namespace": with the real `unshare`, the probe runs
# inside a namespace of its own, without TMPDIR, HOME empty; where this machine refuses one, that
# check alone is skipped (an error with OX_REQUIRE_CONTAINED=1).
# Usage: contained_run_test.sh anywhere <scripts/test-contained> <keldad_tests program>
#        contained_run_test.sh namespace <scripts/test-contained>
# Exit: 0 passed, 1 failed, 77 (namespace) no pid namespace may be made here, and none is required.
set -u
mode=$1
script=$2
keldad_tests=${3-}
case "$mode" in
  anywhere) [ -n "$keldad_tests" ] || { echo "usage: $0 anywhere <test-contained> <keldad_tests>" >&2; exit 1; } ;;
  namespace) ;;
  *) echo "usage: $0 anywhere|namespace <test-contained> [keldad_tests]" >&2; exit 1 ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# The probe records its pid namespace, TMPDIR and HOME; PROBE_FAIL makes it fail, PROBE_HOME makes
# it write into HOME.
mkdir "$work/suite"
cat > "$work/probe" << 'EOF'
{
  readlink /proc/self/ns/pid
  echo "tmpdir=${TMPDIR-unset}"
  echo "home=$HOME"
} > "$(dirname "$0")/seen"
if [ -n "${PROBE_HOME-}" ]; then touch "$HOME/left"; fi
[ -z "${PROBE_FAIL-}" ]
EOF
echo "add_test(probe /bin/sh \"$work/probe\")" > "$work/suite/CTestTestfile.cmake"
own_namespace=$(readlink /proc/self/ns/pid)

# Runs the script on the probe's folder; sets rc and out (stdout and stderr).
contained() {
  rm -f "$work/seen"
  out=$(env -u OX_REQUIRE_CONTAINED -u PROBE_FAIL -u PROBE_HOME OX_JOBS=1 "$@" "$script" "$work/suite" 2>&1)
  rc=$?
}
# What the probe saw: its pid namespace, TMPDIR and HOME ("" when it did not run).
seen() { sed -n "$1p" "$work/seen" 2> /dev/null | sed 's/^[a-z]*=//'; }

if [ "$mode" = anywhere ]; then
  # Stand-ins for unshare, failing as each kind of place refuses it.
  mkdir -p "$work/refused" "$work/chroot"
  printf '#!/bin/sh\necho "unshare: unshare failed: Operation not permitted" >&2\nexit 1\n' > "$work/refused/unshare"
  printf '#!/bin/sh\necho "unshare: cannot change root filesystem propagation: Invalid argument" >&2\nexit 1\n' \
    > "$work/chroot/unshare"
  chmod +x "$work/refused/unshare" "$work/chroot/unshare"

  # Refused: the notice quotes unshare's reason and the probe runs with private folders; required: an
  # error naming the variable, and nothing runs.
  for place in refused chroot; do
    reason=$(PATH="$work/$place:$PATH" unshare 2>&1)
    reason=${reason#unshare: }
    contained PATH="$work/$place:$PATH" CI=true
    [ "$rc" = 0 ] || fail "$place, CI=true: exit $rc: $out"
    [ "$(grep -c '^test-contained: not contained: .*'"$reason"'.*OX_REQUIRE_CONTAINED=1' <<< "$out")" = 1 ] ||
      fail "$place, CI=true: no notice with the reason: $out"
    tmpdir=$(seen 2)
    [ "$(seen 1)" = "$own_namespace" ] && [ -n "$tmpdir" ] && [ "$tmpdir" != unset ] &&
      [ "$tmpdir" != "${TMPDIR-unset}" ] && [ ! -e "$tmpdir" ] ||
      fail "$place: the probe did not run uncontained with a private TMPDIR, removed after: $(cat "$work/seen")"
    for value in 1 yes; do
      contained PATH="$work/$place:$PATH" CI=true OX_REQUIRE_CONTAINED=$value
      [ "$rc" = 1 ] || fail "$place, OX_REQUIRE_CONTAINED=$value: exit $rc: $out"
      grep -q "$reason.*OX_REQUIRE_CONTAINED=$value requires the contained run" <<< "$out" ||
        fail "$place, OX_REQUIRE_CONTAINED=$value: no error with the reason: $out"
      [ ! -e "$work/seen" ] || fail "$place, OX_REQUIRE_CONTAINED=$value: the tests ran"
    done
    contained PATH="$work/$place:$PATH" OX_REQUIRE_CONTAINED=0
    [ "$rc" = 0 ] || fail "$place, OX_REQUIRE_CONTAINED=0: exit $rc: $out"
    contained PATH="$work/$place:$PATH" PROBE_FAIL=1
    [ "$rc" != 0 ] || fail "$place: a failing test passed the uncontained run"
  done

  # keldad's test under pid 1 follows the same rule.
  for case in "CI=true:77" "OX_REQUIRE_CONTAINED=1:1" "CI=true OX_REQUIRE_CONTAINED=1:1"; do
    variables=${case%:*}
    # shellcheck disable=SC2086
    out=$(env -u CI -u OX_REQUIRE_CONTAINED PATH="$work/refused:$PATH" $variables "$keldad_tests" \
      --gtest_filter=keldad_parent.serves_under_pid_1 --gtest_brief=1 2>&1)
    rc=$?
    [ "$rc" = "${case##*:}" ] || fail "keldad under pid 1, $variables, unshare refused: exit $rc, not ${case##*:}: $out"
  done
else
  # The real unshare, where this place allows it.
  contained
  if grep -q '^test-contained: not contained' <<< "$out"; then
    if [ -n "${OX_REQUIRE_CONTAINED:-}" ] && [ "$OX_REQUIRE_CONTAINED" != 0 ]; then
      fail "no pid namespace here, and OX_REQUIRE_CONTAINED requires one: $out"
    fi
    [ "$failed" = 0 ] && echo "skipped: no pid namespace may be made here: $out" && exit 77
  else
    [ "$rc" = 0 ] || fail "contained: exit $rc: $out"
    [ "$(seen 2)" = unset ] && [ -n "$(seen 3)" ] && [ "$(seen 3)" != "${HOME-}" ] ||
      fail "contained: the probe saw TMPDIR or the user's HOME: $(cat "$work/seen")"
    [ "$(seen 1)" != "$own_namespace" ] && [[ "$(seen 1)" == pid:* ]] ||
      fail "contained: the probe ran in this pid namespace: $(cat "$work/seen")"
    contained PROBE_FAIL=1
    [ "$rc" != 0 ] || fail "contained: a failing test passed"
    contained PROBE_HOME=1
    [ "$rc" != 0 ] && grep -q 'tests wrote into HOME' <<< "$out" || fail "contained: a write into HOME passed: $out"
  fi
fi
exit $failed
