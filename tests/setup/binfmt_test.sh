#!/usr/bin/env bash
# scripts/setup against a qemu-i386 entry left in binfmt_misc that makes every i386 program fail,
# in a user namespace with a binfmt_misc instance of its own (Linux 6.7 or newer), so the machine's
# registrations stay as they are; /etc/binfmt.d is a scratch folder there too.
#
#   binfmt_test.sh gone     the entry's interpreter is gone: setup replaces the entry
#   binfmt_test.sh foreign  an interpreter that runs nothing: setup says what to remove
set -euo pipefail
case_name=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

exec unshare --user --map-root-user --mount --propagation private bash -s "$case_name" "$source_dir" <<'INSIDE'
set -uo pipefail
case_name=$1
cd "$2"
binfmt=/proc/sys/fs/binfmt_misc
if ! mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null; then
    echo "skipped: this kernel ($(uname -r)) gives a user namespace no binfmt_misc of its own"
    exit 77
fi
[ -d /etc/binfmt.d ] && mount -t tmpfs tmpfs /etc/binfmt.d
fail() { echo "FAILED: $*"; echo "$said"; exit 1; }

case "$case_name" in
    gone) interpreter=/usr/bin/qemu-i386-removed ;;
    foreign) interpreter=/bin/true ;;
esac
sed "s|:/usr/bin/qemu-i386-static:F\$|:$interpreter:|" scripts/qemu-i386.binfmt >"$binfmt/register"
[ "$(bash scripts/i386-mode)" = refused ] || { said=; fail "the left entry does not refuse i386 programs"; }

said=$(bash scripts/setup 2>&1)
status=$?
mode=$(bash scripts/i386-mode)
case "$case_name" in
    gone)
        [ "$status" -eq 0 ] || fail "setup ended with $status"
        grep -q "replaced the entry whose interpreter $interpreter is gone" <<<"$said" || fail "setup did not say it replaced the entry"
        [ "$mode" = emulated ] || fail "i386 programs run $mode after setup"
        grep -qx "interpreter $(bash scripts/qemu-i386-entry | cut -d: -f7)" "$binfmt/qemu-i386" || fail "another interpreter registered"
        ;;
    foreign)
        [ "$status" -ne 0 ] || fail "setup succeeded with i386 programs refused"
        grep -q "interpreter $interpreter" <<<"$said" || fail "setup did not show the entry"
        grep -qF "echo -1 > $binfmt/qemu-i386" <<<"$said" || fail "setup did not say what to remove"
        ;;
esac
echo "passed: $case_name"
INSIDE
