#!/usr/bin/env bash
# Every include of the native sources points downward:
#   common -> platform -> usage -> app -> shell -> features -> assembly -> main
# A folder includes its own headers and those of the layers below it; features (tray, connector,
# provider_connect, reset_credits, account) include no other feature.
set -euo pipefail
src=${1:?usage: check_layers.sh <src folder>}
cd "$src"

grep -rHn --include='*.cpp' --include='*.hpp' '^#include "' . | awk '
BEGIN {
    split("common platform usage app shell tray connector provider_connect reset_credits account assembly main", names, " ")
    split("0 1 2 3 4 5 5 5 5 5 6 7", ranks, " ")
    for (i in names) rank[names[i]] = ranks[i]
}
{
    file = $0; sub(/:.*/, "", file); sub(/^\.\//, "", file)
    target = $0; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
    from = file; sub(/\/.*/, "", from)
    to = target; sub(/\/.*/, "", to)
    if (!(from in rank) || !(to in rank)) {
        print "unknown layer: " file " includes " target; failures++
    } else if (from != to && rank[to] >= rank[from]) {
        print "upward include: " file " includes " target; failures++
    }
}
END {
    if (failures > 0) { print failures " include(s) break the layering"; exit 1 }
    print "every include points downward"
}'
