# Shared by the measuring scripts (sourced): a process tree and its CPU time from /proc.

descendants() {  # pid -> the pid and every process below it
  local all
  all=$(ps -e -o pid=,ppid=)
  awk -v root="$1" '{parent[$1]=$2; pids[NR]=$1}
    END {keep[root]=1; changed=1
      while (changed) { changed=0; for (i in pids) { p=pids[i]; if (!(p in keep) && (parent[p] in keep)) {keep[p]=1; changed=1} } }
      for (p in keep) print p}' <<<"$all"
}

# pid -> "utime+stime ticks"
cpu_ticks() { awk '{sub(/^.*\) /, ""); print $12 + $13}' "/proc/$1/stat" 2>/dev/null || echo 0; }
