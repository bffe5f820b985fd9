#!/usr/bin/env bash
# Media benchmark: durations against ffprobe, tags against TagLib, WAV
# processing against sox. Makes its own corpus of about 300 MP3 files (CBR,
# VBR with and without a Xing header, free format, MPEG-2, Lyrics3) and a
# dozen FLAC, OGG, M4A and Opus files.
# Installs its peers (ffmpeg, lame, libtag1-dev) itself; ./test.sh never does.
# Every time printed is the median of several runs (MEDIA_RUNS, default 5; the
# loops that start a process per file MEDIA_LOOP_RUNS, default 3), in ms.
# ffprobe reads one file a process, so it runs once per file; mrwtool reads
# them all in one process, and is also timed started once per file, which
# is the figure to set beside ffprobe's.
# Usage: bench/media.sh [WORKDIR]
source "$(dirname "$0")/common.sh"
if [[ $(id -u) -eq 0 ]]; then
  for p in ffmpeg lame libtag1-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' \
      || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$p" >/dev/null
  done
fi
build_bench
work=${1:-$(mktemp -d)}
mkdir -p "$work/corpus"
bin=$bench_build
mrwtool=$bin/tools/mrwtool
g++ -O2 -o "$work/taglib_reader" "$root/bench/taglib_reader.cpp" $(pkg-config --cflags --libs taglib)

runs=${MEDIA_RUNS:-5}
loop_runs=${MEDIA_LOOP_RUNS:-3}
# Microseconds, without starting a process.
now() { now_us=${EPOCHREALTIME//[!0-9]/}; }
# The median wall time of RUNS runs of a command, in ms with two decimals.
median_ms() {
  local n=$1 i a times=()
  shift
  for ((i = 0; i < n; ++i)); do
    now; a=$now_us
    "$@"
    now; times+=($((now_us - a)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 }
    END { printf "%.2f", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) / 1000 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }'; }

# --- corpus ---------------------------------------------------------------
if [[ ! -f $work/corpus/.done ]]; then
  echo "Making the corpus in $work/corpus ..."
  make_one() {
    i=$1; dir=$2
    secs=$(( 5 + (i * 37) % 60 ))
    freq=$(( 200 + (i * 53) % 800 ))
    src=$dir/src$i.wav
    sox -n -r 44100 -c 2 "$src" synth "$secs" sine "$freq" sine $((freq * 3 / 2)) 2>/dev/null
    tags=(--tt "Title $i" --ta "Artist $((i % 40))" --tl "Album $((i % 25))" --ty 2001 --tn $((i % 12 + 1)) --tg Rock)
    case $((i % 12)) in
      0) lame -S -b 128 --cbr "${tags[@]}" --id3v1-only "$src" "$dir/cbr128_v1_$i.mp3" ;;
      1) lame -S -b 192 --cbr "${tags[@]}" --id3v2-only "$src" "$dir/cbr192_v2_$i.mp3" ;;
      2) lame -S -b 320 --cbr "${tags[@]}" --add-id3v2 "$src" "$dir/cbr320_both_$i.mp3" ;;
      3) lame -S -V 2 "${tags[@]}" --add-id3v2 "$src" "$dir/vbr_xing_$i.mp3" ;;
      4) lame -S -V 5 "${tags[@]}" --id3v2-only "$src" "$dir/vbr_xing_v2_$i.mp3" ;;
      5) lame -S --resample 22.05 -b 64 --cbr "${tags[@]}" --add-id3v2 "$src" "$dir/mpeg2_$i.mp3" ;;
      6) lame -S -m m -b 96 --cbr "${tags[@]}" --id3v1-only "$src" "$dir/mono_$i.mp3" ;;
      7) lame -S -b 128 --cbr "$src" "$dir/untagged_$i.mp3" ;;
      8) lame -S --resample 22.05 -m m -V 4 "${tags[@]}" --id3v2-only "$src" "$dir/mpeg2_mono_vbr_$i.mp3" ;;
      9) # Lyrics3 v2 between the audio and the version 1 tag
         lame -S -b 160 --cbr "${tags[@]}" --id3v1-only "$src" "$dir/tmp$i.mp3"
         f=$dir/lyrics3_$i.mp3
         head -c -128 "$dir/tmp$i.mp3" > "$f"
         body="LYRICSBEGININD00002100LYR00010Hello world"
         printf '%s%06d%s' "$body" "${#body}" "LYRICS200" >> "$f"
         tail -c 128 "$dir/tmp$i.mp3" >> "$f"
         rm -f "$dir/tmp$i.mp3" ;;
      10) lame -S -V 3 -t "${tags[@]}" --add-id3v2 "$src" "$dir/vbr_noheader_$i.mp3" ;; # no Xing frame
      11) lame -S --freeformat -b 400 "${tags[@]}" --id3v2-only "$src" "$dir/freeformat_$i.mp3" ;;
    esac
    rm -f "$src"
  }
  export -f make_one
  seq 0 299 | xargs -P "$(nproc)" -I{} bash -c 'make_one {} '"$work/corpus"' >/dev/null 2>&1'
  touch "$work/corpus/.done"
fi
files=("$work"/corpus/*.mp3)
echo "corpus: ${#files[@]} MP3 files"

# --- durations ------------------------------------------------------------
# Durations of the files named, into OUT: mrwtool in one process, mrwtool
# started once per file, and ffprobe (once per file). Prints the times.
durations() {
  local label=$1 out=$2
  shift 2
  local list=("$@")
  ours_all() { "$mrwtool" duration "${list[@]}" > "$work/$out.ours"; }
  ours_each() { local f; for f in "${list[@]}"; do "$mrwtool" duration "$f"; done > "$work/$out.ours_each"; }
  peer_each() {
    local f d
    for f in "${list[@]}"; do
      d=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$f" 2>>"$work/ffprobe.log")
      printf '%s\t%s\n' "$d" "$f"
    done > "$work/$out.ffprobe"
  }
  local all each peer
  all=$(median_ms "$runs" ours_all)
  each=$(median_ms "$loop_runs" ours_each)
  peer=$(median_ms "$loop_runs" peer_each)
  echo "durations, $label (${#list[@]} files):"
  printf '  mrwtool, one process for all files: %10s ms\n' "$all"
  printf '  mrwtool, one process per file:      %10s ms\n' "$each"
  printf '  ffprobe, one process per file:      %10s ms\n' "$peer"
  echo "  ffprobe/mrwtool: $(ratio "$peer" "$each")x process for process" \
       "($(ratio "$peer" "$all")x against mrwtool's single process)"
  cmp -s "$work/$out.ours" "$work/$out.ours_each" \
    || echo "  mrwtool gave other lengths when started once per file"
}
durations "MP3" mp3 "${files[@]}"
cp "$work/mp3.ours" "$work/ours.txt"
cp "$work/mp3.ffprobe" "$work/ffprobe.txt"
paste "$work/ours.txt" "$work/ffprobe.txt" | awk -F'\t' '
  { ours=$1; peer=int($3); name=$2; sub(".*/", "", name);
    if (ours != peer) { diff++; printf "  differs: %s  mrwtool %s  ffprobe %s (%s)\n", name, ours, peer, $3 } }
  END { printf "  whole seconds differing from ffprobe: %d of %d files\n", diff+0, NR }'
# Against the truth: file i was made from 5 + (i * 37) % 60 seconds of sound.
paste "$work/ours.txt" "$work/ffprobe.txt" | awk -F'\t' '
  { name=$2; sub(".*_", "", name); sub("[.]mp3$", "", name); want=5 + (name * 37) % 60;
    if ($1 != want) ours++; if (int($3) != want) peer++ }
  END { printf "  whole seconds differing from the length made: mrwtool %d, ffprobe %d of %d files\n", ours+0, peer+0, NR }'

# --- other formats (libavformat) -----------------------------------------
if [[ ! -f $work/others/.done ]]; then
  mkdir -p "$work/others"
  for i in $(seq 0 11); do
    secs=$(( 7 + i * 13 ))
    src=$work/others/src$i.wav
    sox -n -r 44100 -c 2 "$src" synth "$secs" sine $(( 300 + i * 40 )) 2>/dev/null
    case $((i % 4)) in
      0) sox "$src" "$work/others/o$i.flac" ;;
      1) sox "$src" "$work/others/o$i.ogg" ;;
      2) ffmpeg -v error -y -i "$src" -c:a aac -b:a 128k "$work/others/o$i.m4a" ;;
      3) ffmpeg -v error -y -i "$src" -c:a libopus -b:a 96k "$work/others/o$i.opus" ;;
    esac
    rm -f "$src"
  done
  touch "$work/others/.done"
fi
others=("$work"/others/o*)
durations "other formats, FLAC/OGG/M4A/Opus" others "${others[@]}"
cp "$work/others.ours" "$work/ours_o.txt"
cp "$work/others.ffprobe" "$work/ffprobe_o.txt"
paste "$work/ours_o.txt" "$work/ffprobe_o.txt" | awk -F'\t' '
  { ours=$1; peer=int($3); name=$2; sub(".*/", "", name);
    if (ours != peer) { diff++; printf "  differs: %s  mrwtool %s  ffprobe %s (%s)\n", name, ours, peer, $3 } }
  END { printf "  whole seconds differing from ffprobe: %d of %d files\n", diff+0, NR }'

# --- tags -----------------------------------------------------------------
ours_tags() { "$mrwtool" tags "${files[@]}" > "$work/ourtags.txt"; }
peer_tags() { "$work/taglib_reader" "${files[@]}" > "$work/taglib.txt"; }
ours_tags_ms=$(median_ms "$runs" ours_tags)
peer_tags_ms=$(median_ms "$runs" peer_tags)
echo "tags (${#files[@]} files; each reader one process for all of them, mrwtool's time with Qt's start-up):"
echo "  mrwtool ${ours_tags_ms} ms, TagLib ${peer_tags_ms} ms"
# Ours: version 2 fields where present, else version 1 (TagLib merges the same way).
awk -F'\t' '$2=="v1"{v1[$1]=$3"\t"$4"\t"$5} $2=="v2"{v2[$1]=$3"\t"$4"\t"$5}
  END { for (f in v1) { v=(v2[f] != "\t\t") ? v2[f] : v1[f]; print f"\t"v } }' "$work/ourtags.txt" | sort > "$work/ourtags3.txt"
sort "$work/taglib.txt" > "$work/taglib3.txt"
if diff -q "$work/ourtags3.txt" "$work/taglib3.txt" >/dev/null; then
  echo "  artist/title/album: same as TagLib on every file"
else
  echo "  artist/title/album differ:"; diff "$work/ourtags3.txt" "$work/taglib3.txt" | head -20
fi

# --- WAV ------------------------------------------------------------------
speech=$work/speech.wav
if [[ ! -f $speech ]]; then
  text=$(for i in $(seq 1 60); do echo "This is sentence number $i of the station announcement test."; done)
  espeak-ng -w "$work/raw.wav" "$text"
  sox "$work/raw.wav" -r 22050 -c 1 -b 16 "$speech" trim 0 60
fi
echo "speech file: $(soxi -D "$speech") s at $(soxi -r "$speech") Hz"
# The same steps each: to 44100 Hz, 15 dB up; one process per run.
ours_wav() { "$bin/bench/wav_bench" "$speech" "$work/work.wav" >/dev/null; }
sox_high() { sox "$speech" "$work/sox.wav" gain 15 rate -h 44100 2>/dev/null; }
sox_quick() { sox "$speech" "$work/sox.wav" gain 15 rate -q 44100 2>/dev/null; }
echo "WAV to 44100 Hz and 15 dB up, one process a run (ours with Qt's start-up):"
echo "  WavTime+process (linear interpolation) $(median_ms "$runs" ours_wav) ms"
echo "  sox rate -h (its default, high quality band-limited) $(median_ms "$runs" sox_high) ms"
echo "  sox rate -q (quick, cubic interpolation) $(median_ms "$runs" sox_quick) ms"
[[ -z ${1:-} ]] && rm -rf "$work"
exit 0
