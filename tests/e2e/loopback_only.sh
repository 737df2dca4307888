#!/bin/sh
# Runs a command in a network namespace of its own whose only interface is the loopback, so that
# nothing it starts (the program asking the maker's services, its pages fetching) can reach beyond
# 127.0.0.1. As root a plain network namespace; otherwise one inside a user namespace.
#   loopback_only.sh <command> [arguments...]
set -eu
if [ "$(id -u)" = 0 ]; then
  exec unshare --net -- sh -c 'ip link set lo up && exec "$@"' loopback-only "$@"
fi
exec unshare --net --map-root-user -- sh -c 'ip link set lo up && exec "$@"' loopback-only "$@"
