#!/usr/bin/env bash
# Loudness benchmark: `mrwtool analyze` against ffmpeg's EBU R 128 meter
# (-af ebur128=peak=true) on a corpus it makes of three dozen files: WAV,
# MP3, OGG, FLAC, M4A and Opus, 15 s to 2 min long, peak levels from -4 to
# -32 dBFS, silent heads and tails of up to 3 s.
# Per file: the integrated loudness difference (goal: within 0.1 LU; ffmpeg
# prints one decimal, so 0.05 of it is ffmpeg's rounding) and the true peak
# difference (goal: within 0.5 dB). Speed: both tools started once per file,
# as an operator would, the two loops run in turn (A B A B ...) and the
# median of each printed (goal: mrwtool at least twice as fast).
# Installs ffmpeg and sox itself when run as root; ./test.sh never runs it.
# Usage: bench/analyze.sh [WORKDIR]   (ANALYZE_RUNS, default 3)
source "$(dirname "$0")/common.sh"
if [[ $(id -u) -eq 0 ]]; then
  for p in ffmpeg sox; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' \
      || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$p" >/dev/null
  done
fi
# Only the tool is needed: the Release build of mrwtool alone.
"$root/scripts/deps.sh"
cmake -S "$root" -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DMERROWIN_TESTS=OFF -DMERROWIN_BENCH=ON >/dev/null
if ! cmake --build "$bench_build" --target mrwtool >"$bench_build.log" 2>&1; then
  cat "$bench_build.log" >&2
  exit 1
fi
mrwtool=$bench_build/tools/mrwtool
work=${1:-$(mktemp -d)}
mkdir -p "$work/corpus"
runs=${ANALYZE_RUNS:-3}

# --- corpus ---------------------------------------------------------------
if [[ ! -f $work/corpus/.done ]]; then
  echo "Making the corpus in $work/corpus ..."
  make_one() {
    i=$1; dir=$2
    secs=$(( 15 + (i * 41) % 106 ))
    head=$(( (i * 7) % 31 ))         # tenths of a second
    tail=$(( (i * 13) % 31 ))
    level=$(( -4 - (i * 11) % 29 ))  # peak dBFS
    f1=$(( 110 + (i * 53) % 400 ))
    src=$dir/src$i.wav
    # Two tones and pink noise, beating so the level moves; peak set, then
    # the silent head and tail.
    sox -n -r 44100 -c 2 -b 16 "$src" synth "$secs" sine "$f1" sine $((f1 * 5 / 2)) pinknoise \
        tremolo $(( 1 + i % 4 )) $(( 20 + (i * 17) % 60 )) gain -n "$level" \
        pad "$((head / 10)).$((head % 10))" "$((tail / 10)).$((tail % 10))"
    case $((i % 6)) in
      0) mv "$src" "$dir/f$i.wav" ;;
      1) ffmpeg -v error -y -i "$src" -c:a libmp3lame -b:a 192k "$dir/f$i.mp3" ;;
      2) ffmpeg -v error -y -i "$src" -c:a libvorbis -q:a 5 "$dir/f$i.ogg" ;;
      3) ffmpeg -v error -y -i "$src" -c:a flac "$dir/f$i.flac" ;;
      4) ffmpeg -v error -y -i "$src" -c:a aac -b:a 192k "$dir/f$i.m4a" ;;
      5) ffmpeg -v error -y -i "$src" -c:a libopus -b:a 128k "$dir/f$i.opus" ;;
    esac
    rm -f "$src"
  }
  export -f make_one
  seq 0 35 | xargs -P "$(nproc)" -I{} bash -c 'make_one {} '"$work/corpus"
  touch "$work/corpus/.done"
fi
files=()
for f in "$work"/corpus/f*; do files+=("$f"); done
seconds=$(for f in "${files[@]}"; do ffprobe -v error -show_entries format=duration -of csv=p=0 "$f"; done \
          | awk '{ s += $1 } END { printf "%.0f", s }')
echo "corpus: ${#files[@]} files, ${seconds} s of audio"

# --- figures --------------------------------------------------------------
ours_each() { local f; for f in "${files[@]}"; do "$mrwtool" analyze "$f"; done > "$work/ours.txt"; }
peer_each() {
  local f
  for f in "${files[@]}"; do
    ffmpeg -hide_banner -nostats -i "$f" -af ebur128=peak=true -f null - 2>&1 \
      | awk -v f="$f" '/Summary:/ { s = 1 } s && /I:/ { i = $2 } s && /Peak:/ { p = $2 }
                       END { printf "%s\t%s\t%s\n", i, p, f }'
  done > "$work/ffmpeg.txt"
}
ours_each
peer_each
echo "per file (LUFS and dBTP; ffmpeg prints one decimal):"
paste "$work/ours.txt" "$work/ffmpeg.txt" | awk -F'\t' '
  function abs(x) { return x < 0 ? -x : x }
  { name = $6; sub(".*/", "", name)
    if ($1 ~ /^error/) { printf "  %-10s mrwtool: %s\n", name, $1; bad++; next }
    di = $1 - $7; dp = $3 - $8
    printf "  %-10s I %7.2f vs %6.1f (%+.2f)  TP %6.2f vs %6.1f (%+.2f)  LRA %5.2f  cue-in %5.2f  segue %6.2f\n",
           name, $1, $7, di, $3, $8, dp, $2, $4, $5
    if (abs(di) > wi) wi = abs(di); if (abs(dp) > wp) wp = abs(dp)
    if (abs(di) > 0.1) li++; if (abs(dp) > 0.5) lp++
    if (lo == "" || $1 < lo) lo = $1; if (hi == "" || $1 > hi) hi = $1 }
  END { printf "loudness spread %.1f LU (%.1f to %.1f LUFS)\n", hi - lo, lo, hi
        printf "worst loudness difference %.2f LU (%d files over 0.1), worst true peak difference %.2f dB (%d over 0.5)",
               wi, li, wp, lp
        if (bad) printf ", %d files without figures", bad
        printf "\n" }'

# --- speed ----------------------------------------------------------------
# Microseconds, without starting a process.
now() { now_us=${EPOCHREALTIME//[!0-9]/}; }
ours_ms=(); peer_ms=()
for ((r = 0; r < runs; ++r)); do
  now; a=$now_us; ours_each; now; ours_ms+=($(( (now_us - a) / 1000 )))
  now; a=$now_us; peer_each; now; peer_ms+=($(( (now_us - a) / 1000 )))
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
om=$(median "${ours_ms[@]}")
pm=$(median "${peer_ms[@]}")
echo "speed, one process per file, median of $runs runs taken in turn:"
echo "  mrwtool analyze ${om} ms (runs: ${ours_ms[*]})"
echo "  ffmpeg ebur128  ${pm} ms (runs: ${peer_ms[*]})"
awk -v a="$pm" -v b="$om" 'BEGIN { printf "  ffmpeg/mrwtool: %.2fx\n", (b > 0 ? a / b : 0) }'
[[ -z ${1:-} ]] && rm -rf "$work"
exit 0
