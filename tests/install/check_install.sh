#!/usr/bin/env bash
# cmake --install as a user runs it, into a scratch prefix: the programs in bin/
# answering --version, a manual page for each that man shows without a warning,
# and the examples whole.
set -euo pipefail
build=$1 version=$2 examples=$3 programs=$4
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

failed=0
fail() { echo "$*"; failed=1; }

for program in $programs; do
  if [ ! -x "$prefix/bin/$program" ]; then
    fail "bin/$program is not installed"
    continue
  fi
  said=$("$prefix/bin/$program" --version </dev/null) || fail "$program --version ended with $?"
  [ "$said" = "$program $version" ] || fail "$program --version said: $said"

  page="$prefix/share/man/man1/$program.1"
  if [ ! -f "$page" ]; then
    fail "share/man/man1/$program.1 is not installed"
    continue
  fi
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES; do
    grep -qx "\.SH $section" "$page" || fail "$program.1 has no $section section"
  done
  grep -q '@' "$page" && fail "$program.1 holds a value never filled in: $(grep '@' "$page")"
  # man's own check, then every warning groff has.
  warnings=$(timeout 60 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null </dev/null) || fail "man -l $program.1 failed"
  [ -z "$warnings" ] || fail "man -l $program.1 warns: $warnings"
  warnings=$(timeout 60 groff -ww -man -Tutf8 -z "$page" 2>&1 </dev/null) || fail "groff on $program.1 failed"
  [ -z "$warnings" ] || fail "groff -ww on $program.1 warns: $warnings"
done

# The pages name the examples where this prefix put them.
grep -q "$prefix/share/kez/examples/demo.kez" "$prefix/share/man/man1/kez.1" ||
  fail "kez.1 does not name the installed examples"
diff -r "$examples" "$prefix/share/kez/examples" || fail "the installed examples differ from the project's"
exit $failed
