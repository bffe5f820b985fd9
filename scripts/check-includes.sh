#!/usr/bin/env bash
# Checks that the folders include one another one way only: down the layers
# in scripts/layers.txt. Prints one line per include of a higher folder, as
#   playout/x.cpp:12: includes station/station.h (station is above playout)
# and exits 1; prints one OK line and exits 0 when there is none.
#
# Usage: scripts/check-includes.sh [--layers FILE] [ROOT]
#   ROOT    the source tree to check (default: the one holding this script)
#   FILE    the layer order (default: layers.txt beside this script)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
layers=$here/layers.txt
shown=scripts/layers.txt
root=$here/..
while [[ $# -gt 0 ]]; do
  case $1 in
    --layers) layers=${2:?--layers needs a file}; shown=$layers; shift 2 ;;
    -h|--help) sed -n '2,10p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "check-includes: unknown option $1" >&2; exit 2 ;;
    *) root=$1; shift ;;
  esac
done
[[ -r $layers ]] || { echo "check-includes: cannot read $layers" >&2; exit 2; }
[[ -d $root ]] || { echo "check-includes: no folder $root" >&2; exit 2; }
layers=$(cd "$(dirname "$layers")" && pwd)/$(basename "$layers")

# "folder level" pairs, level 0 the lowest; a folder named twice is an error.
levels=$(awk '
  { sub(/#.*/, "") }
  NF == 0 { next }
  { for (i = 1; i <= NF; i++) {
      if ($i in seen) { print "check-includes: " $i " is named twice in the layers" > "/dev/stderr"; bad = 1 }
      seen[$i] = 1
      print $i, level
    }
    level++ }
  END { exit bad }' "$layers") || exit 2
[[ -n $levels ]] || { echo "check-includes: no layers in $layers" >&2; exit 2; }

cd "$root"
folders=()
while read -r folder _; do
  [[ -d $folder ]] && folders+=("$folder")
done <<<"$levels"
[[ ${#folders[@]} -gt 0 ]] || { echo "check-includes: none of the layered folders is in $root" >&2; exit 2; }

files=()
while IFS= read -r -d '' f; do
  files+=("$f")
done < <(find "${folders[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) -print0 \
           | LC_ALL=C sort -z)

# The folders of the tree itself: an include of one of them that has no
# level is reported too, so a new folder cannot slip past the check.
dirs=$(find . -mindepth 1 -maxdepth 1 -type d ! -name '.*' -printf '%f\n')

status=0
if [[ ${#files[@]} -gt 0 ]]; then
  awk -v levels="$levels" -v dirs="$dirs" -v shown="$shown" '
    BEGIN {
      n = split(levels, pairs, "\n")
      for (i = 1; i <= n; i++) { split(pairs[i], p, " "); level[p[1]] = p[2] + 0 }
      n = split(dirs, d, "\n")
      for (i = 1; i <= n; i++) isdir[d[i]] = 1
    }
    # "a/b/../c" -> "a/c", "a/./c" -> "a/c"; an empty result for a path
    # that climbs out of the tree.
    function normal(path,    parts, n, i, out, m) {
      n = split(path, parts, "/")
      m = 0
      for (i = 1; i <= n; i++) {
        if (parts[i] == "" || parts[i] == ".") continue
        if (parts[i] == "..") { if (m == 0) return ""; m--; continue }
        out[++m] = parts[i]
      }
      path = ""
      for (i = 1; i <= m; i++) path = path (i > 1 ? "/" : "") out[i]
      return path
    }
    FNR == 1 {
      here = FILENAME; sub(/\/[^\/]*$/, "", here)
      mine = FILENAME; sub(/\/.*/, "", mine)
    }
    /^[ \t]*#[ \t]*include[ \t]*["<]/ {
      s = $0
      sub(/^[ \t]*#[ \t]*include[ \t]*/, "", s)
      close_ = substr(s, 1, 1) == "<" ? ">" : "\""
      s = substr(s, 2)
      e = index(s, close_)
      if (e == 0) next
      target = substr(s, 1, e - 1)
      # A quoted include by a relative path is looked for beside the file.
      path = target
      if (close_ == "\"" && (target ~ /^\.\.?\//)) path = normal(here "/" target)
      slash = index(path, "/")
      if (slash == 0) next
      top = substr(path, 1, slash - 1)
      if (top in level) {
        if (level[top] > level[mine]) {
          printf "%s:%d: includes %s (%s is above %s)\n", FILENAME, FNR, target, top, mine
          found++
        }
      } else if (top in isdir) {
        printf "%s:%d: includes %s (%s has no level in %s)\n", FILENAME, FNR, target, top, shown
        found++
      }
    }
    END { exit (found > 0 ? 1 : 0) }' "${files[@]}" >&2 || status=$?
fi

case $status in
  0) echo "check-includes: OK, ${#files[@]} files in ${#folders[@]} folders include only their own layer and below" ;;
  1) echo "check-includes: includes must point down the layers in $shown" >&2 ;;
  *) echo "check-includes: the check itself failed (awk exit $status)" >&2 ;;
esac
exit "$status"
