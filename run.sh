#!/usr/bin/env bash
# The system's main job from one command.
#   ./run.sh                          sets up the machine, builds the release programs (build/release),
#                                     makes the sample show (once, build/release/sample), publishes it
#                                     as a show executable and plays it in a window; without a display
#                                     (CI, a terminal without X) it exports it as MP4 instead (640 x 360)
#   ./run.sh play PROJECT_OR_SHOW     plays a project (published first) or a show executable
#   ./run.sh export PROJECT OUT.mp4   exports a project as MP4 (640 x 360, 25 fps)
#   ./run.sh publish PROJECT OUT      publishes a project as a stand-alone show executable
# Files of a project that are missing or cannot be read are named at the end; the show still
# plays and exports without them. XYL_JOBS caps the build's parallel jobs; XYL_WERROR=ON makes
# warnings errors (CI sets it); XYL_EXPORT_SIZE (WIDTHxHEIGHT) changes the export's frame size.
set -euo pipefail
caller=$(pwd)
cd "$(dirname "$0")"
root=$(pwd)
bin=$root/build/release/bin

usage() {
  cat >&2 <<'EOF'
usage: ./run.sh                          build, make the sample show, publish it, play it (export it without a display)
       ./run.sh play PROJECT_OR_SHOW     play a project or a show executable
       ./run.sh export PROJECT OUT.mp4   export a project as MP4 video
       ./run.sh publish PROJECT OUT      publish a project as a stand-alone show executable
EOF
  exit 2
}

mode=${1:-sample}
case "$mode" in
  sample) (($# == 0)) || usage ;;
  play) (($# == 2)) || usage ;;
  export | publish) (($# == 3)) || usage ;;
  *) usage ;;
esac

# The caller's paths are taken before anything else runs (this script works from its folder).
absolute() { (cd "$caller" && realpath -m -- "$1"); }

build() {
  scripts/install-deps.sh
  scripts/configure_release.sh
  cmake --build build/release -j "${XYL_JOBS:-$(nproc)}" --target Xylomar XylplayX xylpublish xylvideoparams
}

# A display that answers: a window can be opened there.
display_works() { [[ -n "${DISPLAY:-}" ]] && timeout 5 xdpyinfo >/dev/null 2>&1; }

# The project's picture, sound and video files, each once, as paths from here.
project_files() {
  local project=$1 file folder
  folder=$(dirname "$project")
  # A project without a file of its own (text alone) gives no line: not a failure.
  { grep -aoE '^[[:space:]]*(ImageName|FileName)=.*' "$project" || true; } | sed -E 's/^[[:space:]]*[A-Za-z]+=//; s/\r$//' |
    sort -u | while IFS= read -r file; do
      [[ -n "$file" ]] || continue
      [[ "$file" == /* ]] || file=$folder/$file
      echo "$file"
    done
}

# The project's media files that are missing, empty or unreadable, each once (what the show will
# play without: a placeholder picture, silence).
missing_files() {
  project_files "$1" | while IFS= read -r file; do
      if [[ ! -e "$file" ]]; then echo "missing: $file"
      elif [[ ! -r "$file" || ! -s "$file" ]]; then echo "empty or unreadable: $file"
      fi
    done
}

report_missing() {
  local list
  list=$(missing_files "$1")
  if [[ -n "$list" ]]; then
    echo "The project uses files that are missing or cannot be read (shown without them):"
    sed 's/^/  /' <<<"$list"
  fi
}

# An output must not be written over the project or one of the files it shows.
refuse_own_file() {  # refuse_own_file PROJECT OUT
  local file
  [[ -e "$2" ]] || return 0
  while IFS= read -r file; do
    if [[ "$2" -ef "$file" ]]; then
      echo "run.sh: $2 is a file of the project $1; choose another output" >&2
      exit 1
    fi
  done < <(echo "$1"; project_files "$1")
}

publish() {  # publish PROJECT OUT
  refuse_own_file "$1" "$2"
  "$bin/xylpublish" "$1" "$2" 0
  echo "Published $1 as the show executable $2"
}

play() {  # play PROJECT_OR_SHOW
  local target=$1
  if ! display_works; then
    echo "run.sh: no display to play on (DISPLAY is not set or does not answer); try ./run.sh export" >&2
    exit 1
  fi
  if [[ "$target" == *.xyl ]]; then
    # Published for this run only: the folder goes when the show has ended.
    play_folder=$(mktemp -d)
    trap 'rm -rf "$play_folder"' EXIT
    local show=$play_folder/$(basename "${target%.xyl}")
    publish "$target" "$show"
    target=$show
  fi
  echo "Playing $target (Escape ends it)"
  "$target"
}

export_video() {  # export_video PROJECT OUT
  local project=$1 out=$2 params start end rc=0 log named
  refuse_own_file "$project" "$out"
  params=$("$bin/xylvideoparams" "$project" "$out" "${XYL_EXPORT_SIZE:-640x360}")
  log=$(mktemp)
  start=$EPOCHREALTIME
  # The encoder's figures (percent, frames, rate, time left) go to the terminal once a second;
  # its lines naming the files it went on without are kept for the summary.
  "$bin/Xylomar" -encoder "$params" </dev/null 2> >(tee "$log" >&2) || rc=$?
  wait 2>/dev/null || true  # the copy of its messages
  end=$EPOCHREALTIME
  named=$(grep -E '^Xylomar: (Image|Video|Sound) ' "$log" | sed 's/^Xylomar: /  /' | sort -u || true)
  rm -f "$log"
  if ((rc != 0)); then
    echo "run.sh: the export of $project failed (exit $rc); nothing was written under $out" >&2
    exit "$rc"
  fi
  echo "Exported $project"
  echo "  output:   $out"
  ffprobe -v error -select_streams v:0 -count_packets \
    -show_entries stream=width,height,nb_read_packets:format=duration -of default=noprint_wrappers=1 "$out" |
    awk -F= '$1=="width"{w=$2} $1=="height"{h=$2} $1=="nb_read_packets"{n=$2} $1=="duration"{d=$2}
             END{printf "  size:     %s x %s\n  frames:   %s\n  duration: %.3f s\n", w, h, n, d}'
  LC_ALL=C awk -v s="$start" -v e="$end" 'BEGIN{printf "  export took %.1f s\n", e - s}'
  if [[ -n "$named" ]]; then
    echo "The project's files that were missing or could not be read (exported without them):"
    echo "$named"
  fi
}

case "$mode" in
  play) target=$(absolute "$2") ;;
  export | publish) project=$(absolute "$2"); out=$(absolute "$3") ;;
esac

# A project or show that is not there is said before the build (minutes on a fresh tree).
for given in ${target:+"$target"} ${project:+"$project"}; do
  [[ -f "$given" ]] || { echo "run.sh: no such file: $given" >&2; exit 1; }
done

build

case "$mode" in
  sample)
    sample=$root/build/release/sample
    # Made once, and again when the script that makes it has changed since.
    [[ "$sample/sample.xyl" -nt scripts/make_sample_show.sh ]] || scripts/make_sample_show.sh "$sample" >/dev/null
    publish "$sample/sample.xyl" "$sample/SampleShow"
    if display_works && [[ "${CI:-}" != true ]]; then
      play "$sample/SampleShow"
    else
      echo "No display (or CI): exporting the show as video instead"
      export_video "$sample/sample.xyl" "$sample/SampleShow.mp4"
    fi ;;
  play)
    [[ "$target" == *.xyl ]] && report_missing "$target"
    play "$target" ;;
  export)
    export_video "$project" "$out" ;;
  publish)
    publish "$project" "$out"
    report_missing "$project" ;;
esac
