# shellcheck shell=bash disable=SC2034  # repo, dist, work: for the test that sources this
# What each release test begins with: sourced as `source common.sh NAME "$@"`, with the
# release folder DIST as the test's one argument. Sets repo, dist and a work folder that
# goes at exit; fail records a failure and the test goes on, finish reports them all.
set -euo pipefail
test_name=$1
shift
[ $# -eq 1 ] && [ -d "$1" ] || { echo "usage: $test_name.sh DIST" >&2; exit 2; }
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
dist=$(cd "$1" && pwd)
work=$(mktemp -d "/tmp/zorvak-$test_name.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "$test_name: FAIL: $*" >&2; failed=1; }
pass() { echo "$test_name: ok: $*"; }
finish() {
    [ "$failed" -eq 0 ] || { echo "$test_name: some checks failed" >&2; exit 1; }
    echo "$test_name: every check passed"
}
