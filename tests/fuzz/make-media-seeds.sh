#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the seed corpus of fuzz_media_file: a tiny file of every accepted format, each behind the
# one byte that picks its extension in the fuzz target (the index into its kExtensions). Needs the
# ffmpeg command-line tool and sox. The seeds are committed; run this only to change them. Files
# named regression-* are inputs that once failed; they are kept.
set -euo pipefail
cd "$(dirname "$0")"

out=corpus/fuzz_media_file
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
find "$out" -maxdepth 1 -type f ! -name 'regression-*' -delete

# index name ffmpeg-arguments...: 0.1 s of a chirp, mono at 8 kHz unless the arguments say else.
seed() {
  local index=$1 name=$2
  shift 2
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.1" \
    "$@" -map_metadata -1 -fflags +bitexact -flags:a +bitexact "$work/$name"
  { printf "\\x$(printf %02x "$index")"; cat "$work/$name"; } >"$out/$name"
}

# index name rate channels bits seconds [sox output options...]: a sine made by sox. FFmpeg's FLAC
# muxer pads the header by 8 KiB, sox does not.
seed_sox() {
  local index=$1 name=$2 rate=$3 channels=$4 bits=$5 seconds=$6
  shift 6
  sox -n -r "$rate" -c "$channels" -b "$bits" "$@" "$work/$name" synth "$seconds" sine 440
  { printf "\\x$(printf %02x "$index")"; cat "$work/$name"; } >"$out/$name"
}

seed 0 cbr.mp3 -c:a libmp3lame -b:a 8k
seed 0 vbr-no-header.mp3 -c:a libmp3lame -q:a 9 -write_xing 0 -metadata title=T -metadata artist=A
seed 1 faststart.m4a -c:a aac -b:a 8k -movflags +faststart -f ipod
seed 2 stereo.m4b -ac 2 -ar 22050 -c:a aac -b:a 16k -f ipod
seed 3 video.mp4 -f lavfi -i "color=size=16x16:rate=5:duration=0.2" -c:v mpeg4 -c:a aac -b:a 8k
seed 4 adts.aac -c:a aac -b:a 8k -f adts
seed 5 s16.wav -c:a pcm_s16le -metadata title=T
seed 5 float-stereo.wav -ac 2 -ar 44100 -t 0.01 -c:a pcm_f32le
seed 5 mulaw.wav -c:a pcm_mulaw
seed 6 s16.aif -c:a pcm_s16be -f aiff
seed 7 s24.aiff -ac 2 -c:a pcm_s24be -t 0.05 -f aiff
seed 8 alaw.aifc -c:a pcm_alaw -f aiff
seed 9 alac.caf -c:a alac -f caf
seed 9 s16.caf -c:a pcm_s16le -t 0.05 -f caf
seed_sox 10 mono.flac 8000 1 16 0.1 --comment ARTIST=A
seed_sox 10 stereo.flac 48000 2 24 0.02

ls -l "$out"
