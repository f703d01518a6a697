#!/bin/sh
# Runs a test program in a private network namespace whose loopback is up, so that it may serve on
# fixed ports (80) beside other programs, and nothing it does leaves that loopback. As root the
# namespace is made directly; other developers get it inside a user namespace.
for flags in -n -rn; do
  if unshare $flags true 2>/dev/null; then
    exec unshare $flags sh -c 'ip link set lo up && exec "$@"' sh "$@"
  fi
done
echo "network namespace not permitted (needs root or unshare -rn): cloud sync tests cannot run" >&2
exit 1
