#!/usr/bin/env bash
# Builds the libFuzzer targets found beside the tests and runs one of them (movread_fuzz,
# dnxhd_decode_fuzz, cineform_decode_fuzz, dv_decode_fuzz,
# vfw_decode_fuzz, remotereply_fuzz, qt_decode_fuzz, sccread_fuzz, edlale_fuzz, edlgvg_fuzz, edlflex_fuzz,
# edlfcp_fuzz, jsonparse_fuzz, workspace_fuzz, binread_fuzz).
#   scripts/fuzz.sh <target> <seconds> [libFuzzer options ...]
# build-fuzz/ is configured with clang++ (coverage for the fuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer); the corpus grows in build-fuzz/corpus/<target> and a crash, leak,
# time-out or memory blow-up is written to build-fuzz/findings/<target>/. Exits non-zero on a
# finding. Not part of the CTest run.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 2 ]; then
  echo "usage: scripts/fuzz.sh <target> <seconds> [libFuzzer options ...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2

# What a clang build with the fuzzer needs on top of scripts/deps.sh.
packages=(clang libclang-rt-14-dev libomp-dev cmake ccache pkg-config libgtest-dev libgmock-dev ffmpeg imagemagick)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERROW_SANITIZE=ON -DMERROW_BUILD_FUZZ=ON "${launcher[@]}"
cmake --build build-fuzz --target fuzz_targets -j"$(nproc)"

binary=build-fuzz/fuzz/$target
if [ ! -x "$binary" ]; then
  echo "No fuzz target named $target; there are:" >&2
  ls build-fuzz/fuzz >&2
  exit 2
fi

corpus=build-fuzz/corpus/$target
findings=build-fuzz/findings/$target
mkdir -p "$corpus" "$findings"

# Seeds: small real files of the target's format, made once.
if [ -z "$(ls -A "$corpus")" ]; then
  ff=(ffmpeg -v error -nostdin -y)
  case "$target" in
    movread_fuzz)
      scc=$(mktemp --suffix=.scc)
      printf 'Scenarist_SCC V1.0\n\n00:00:00;00\t9420 9420 c1c2 942f 942f\n\n00:00:00;02\t9420 c1c1\n\n' > "$scc"
      "${ff[@]}" -f lavfi -i testsrc2=size=16x8:rate=30000/1001:duration=0.1 \
        -f lavfi -i sine=sample_rate=8000:duration=0.1 -f scc -i "$scc" -map 0:v -map 1:a -map 2:s \
        -c:v rawvideo -pix_fmt uyvy422 -c:a pcm_s24le -c:s copy -timecode 01:00:00\;00 \
        -field_order bb "$corpus/v_a_cc_tc.mov"
      "${ff[@]}" -f lavfi -i testsrc2=size=16x16:rate=25:duration=0.2 -c:v mjpeg "$corpus/mjpeg.mov"
      "${ff[@]}" -f lavfi -i sine=sample_rate=96000:duration=0.02 -c:a pcm_s24le "$corpus/lpcm96k.mov"
      "${ff[@]}" -f lavfi -i testsrc2=size=16x8:rate=25:duration=0.08 \
        -f lavfi -i sine=sample_rate=8000:duration=0.08 -f lavfi -i sine=sample_rate=8000:duration=0.08 \
        -map 0 -map 1 -map 2 -c:v rawvideo -pix_fmt uyvy422 -c:a pcm_s16be \
        -movflags use_metadata_tags -metadata com.apple.quicktime.author=A "$corpus/two_tracks.mov"
      # Edit lists: sound that starts late, and a stream-copy cut of H.264 with
      # B-frames (frames before the edit kept, composition offsets).
      "${ff[@]}" -f lavfi -i testsrc2=size=16x8:rate=25:duration=0.2 -itsoffset 0.04 \
        -f lavfi -i sine=sample_rate=8000:duration=0.2 -c:v rawvideo -pix_fmt uyvy422 -c:a pcm_s16le \
        "$corpus/late_sound.mov"
      h264=$(mktemp --suffix=.mov)
      "${ff[@]}" -f lavfi -i testsrc2=size=16x16:rate=25:duration=0.6 \
        -f lavfi -i sine=sample_rate=8000:duration=0.6 -c:v libx264 -bf 2 -c:a pcm_s16le "$h264"
      "${ff[@]}" -ss 0.3 -i "$h264" -c copy "$corpus/h264_cut.mov"
      rm -f "$h264"
      rm -f "$scc"
      ;;
    wavread_fuzz)
      ff=(ffmpeg -v error -nostdin -y -f lavfi -i sine=sample_rate=8000:duration=0.05)
      "${ff[@]}" -c:a pcm_s16le "$corpus/s16.wav"
      "${ff[@]}" -ac 2 -c:a pcm_s24le "$corpus/s24_extensible.wav"
      "${ff[@]}" -ac 6 -c:a pcm_f32le "$corpus/f32_six.wav"
      "${ff[@]}" -c:a pcm_s16le -rf64 always "$corpus/rf64.wav"
      "${ff[@]}" -c:a pcm_s16le -write_bext 1 -write_peak on "$corpus/bext_peak.wav"
      ;;
    rawread_fuzz)
      # A raw video file of three 16 x 4 "2vuy" frames and a raw audio file
      # of 16-bit stereo, as the system writes them.
      perl -e 'print pack("a4 Q< Q< Q< q< a4 V6", "qovh", 1024, 25, 1, 0, "2vuy", 16, 4, 128, 1, 1, 0),
                     "\0" x 960, pack("a4 Q<", "qovd", 0), "\x55" x 384' > "$corpus/video.qovv"
      perl -e 'print pack("a4 Q< Q< Q< q< V5", "qoah", 1024, 30000, 1001, 0, 48000, 2, 0, 2, 0),
                     "\0" x 968, pack("a4 Q<", "qoad", 0), "\x33" x 12816' > "$corpus/sound.qova"
      ;;
    dnxhd_decode_fuzz)
      # A row byte and an empty side-data length, then a frame of each ID.
      # (The libFuzzer options in "$@" stay untouched: the loops read their
      # fields with read.)
      for id in "1920x1080 +ildct" "1920x1080 -ildct" "1280x720 -ildct"; do
        read -r size flags <<< "$id"
        "${ff[@]}" -f lavfi -i testsrc2=size=$size:rate=30000/1001 -frames:v 1 -c:v dnxhd -b:v 145M \
          -pix_fmt yuv422p -flags "$flags" -f dnxhd "$corpus/frame.dnxhd"
        { printf '\000\000\000'; cat "$corpus/frame.dnxhd"; } > "$corpus/dnxhd_${size}_$flags.seed"
        rm -f "$corpus/frame.dnxhd"
      done
      ;;
    cineform_decode_fuzz)
      "${ff[@]}" -f lavfi -i testsrc2=size=64x32:rate=25 -frames:v 1 -c:v cfhd -pix_fmt yuv422p10 -f rawvideo \
        "$corpus/frame.cfhd"
      { printf '\003'; cat "$corpus/frame.cfhd"; } > "$corpus/cfhd_64x32.seed"
      rm -f "$corpus/frame.cfhd"
      ;;
    dv_decode_fuzz)
      i=0
      for p in "720x480 30000/1001 yuv411p" "720x576 25 yuv420p" "720x480 30000/1001 yuv422p" \
               "1440x1080 25 yuv422p" "1280x1080 30000/1001 yuv422p" "960x720 60000/1001 yuv422p"; do
        read -r size rate format <<< "$p"
        "${ff[@]}" -f lavfi -i testsrc2=size=$size:rate=$rate -frames:v 1 -c:v dvvideo -pix_fmt "$format" \
          -f dv "$corpus/frame.dv"
        { printf "\\$(printf '%03o' $i)"; cat "$corpus/frame.dv"; } > "$corpus/dv_$i.seed"
        rm -f "$corpus/frame.dv"
        i=$((i + 1))
      done
      ;;
    tgaread_fuzz)
      # Run-length (FFmpeg's default) and uncompressed, at 32, 24 and 16 bits.
      ff=(ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=12x6 -frames:v 1)
      for fmt in bgra bgr24 rgb555le; do
        "${ff[@]}" -pix_fmt "$fmt" "$corpus/rle_$fmt.tga"
        "${ff[@]}" -pix_fmt "$fmt" -rle 0 "$corpus/raw_$fmt.tga"
      done
      ;;
    bmpread_fuzz)
      ff=(ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=13x5 -frames:v 1)
      "${ff[@]}" -pix_fmt bgr24 "$corpus/padded_bgr24.bmp"
      "${ff[@]}" -pix_fmt bgra "$corpus/bgra.bmp"
      ;;
    tiffread_fuzz)
      # Strips of every compression FFmpeg writes, and through libtiff's RGBA
      # interface a palette and a bottom-left file of ImageMagick's.
      ff=(ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=12x6 -frames:v 1)
      for algo in raw packbits lzw deflate; do
        "${ff[@]}" -pix_fmt rgba -compression_algo "$algo" "$corpus/rgba_$algo.tif"
      done
      "${ff[@]}" -pix_fmt rgb24 -compression_algo lzw "$corpus/rgb24_lzw.tif"
      convert -size 12x6 gradient:red-blue -type Palette "$corpus/palette.tif"
      convert -size 12x6 gradient:red-green -orient BottomLeft "$corpus/bottomleft.tif"
      ;;
    aviread_fuzz)
      ff=(ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=16x8:rate=25:duration=0.12)
      snd=(-f lavfi -i sine=sample_rate=8000:duration=0.12)
      "${ff[@]}" "${snd[@]}" -c:v rawvideo -pix_fmt uyvy422 -c:a pcm_s16le "$corpus/uyvy_s16.avi"
      "${ff[@]}" "${snd[@]}" -c:v v210 -c:a pcm_f32le "$corpus/v210_f32.avi"
      "${ff[@]}" -c:v rawvideo -pix_fmt bgr24 -flipped_raw_rgb 1 "$corpus/bgr24_bottom_up.avi"
      "${ff[@]}" "${snd[@]}" -f lavfi -i sine=sample_rate=8000:duration=0.12 -map 0 -map 1 -map 2 \
        -c:v rawvideo -pix_fmt uyvy422 -c:a pcm_s16le "$corpus/two_sounds.avi"
      ;;
    dpxread_fuzz)
      ff=(ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=8x4 -frames:v 1)
      "${ff[@]}" -pix_fmt gbrp10le "$corpus/xpds.dpx"
      "${ff[@]}" -pix_fmt gbrp10be "$corpus/sdpx.dpx"
      if command -v convert >/dev/null 2>&1; then
        convert -size 8x4 gradient:red-blue -depth 10 -define dpx:television.time.code=01:00:00:00 \
          -define dpx:television.frame_rate=25 "$corpus/magick.dpx"
        convert -size 8x4 gradient:red-blue -depth 10 "$corpus/magick.cin"
      fi
      ;;
    sccread_fuzz)
      # The first byte chooses the rate: 0 for 29.97, 1 for 25.
      printf '\000Scenarist_SCC V1.0\n\n00:00:01;00\t9420 9420 94ae 94ae 9452 9452 97a2 97a2 c8e5 ecec ef80\n\n00:00:02;00\t942f 942f\n\n00:00:04;00\t942c 942c\n\n' \
        > "$corpus/ntsc.seed"
      printf '\001Scenarist_SCC V1.0\r\n\r\n00:00:01:00 9420  8080 c1c2\r\n\r\n\r\n00:00:00:10\t942c' > "$corpus/pal_crlf.seed"
      ;;
    edlale_fuzz)
      printf 'Heading\r\nFIELD_DELIM\tTABS\r\nVIDEO_FORMAT\t1080\r\nFPS\t25\r\n\r\nColumn\r\nName\tTracks\tStart\tEnd\tScene\tTake\tTape\tFPS\tDESCRIPT\tCOMMENTS\r\n\r\nData\r\nclip1\tVA1A2\t01:00:00:00\t01:00:10:00\t12A\t3\tTAPE1\t25\twide\tgood\r\nclip2\tA1\t01:00:10:00\r\nDATA\r\nclip3\tV\t02:00:00:00\t02:00:01:00\r\n' \
        > "$corpus/log.ale"
      ;;
    edlgvg_fuzz)
      printf 'TITLE: REEL ONE\r\nFCM: NON-DROP FRAME\r\n\r\n001  AX       V     C        01:00:00:00 01:00:10:00 00:00:00:00 00:00:10:00\r\n* FROM CLIP NAME:  SHOT 12\r\n002  BX       V     D    030 02:00:00:00 02:00:05:00 00:00:10:00 00:00:15:00\r\nM2   BX       050.0                02:00:00:00\r\n003\tCX\tAA/V\tC\t03:00:00:00\t03:00:02:00\t00:00:15:00\t00:00:17:00\r\nAUD  3    4\r\n' \
        > "$corpus/cmx.edl"
      printf 'TITLE: GVG LIST\nSMPTE FRAME CODE\n# comment\n001  AX  A12   C  01:00:00:00 01:00:05:00 10:00:00:00 10:00:05:00\n' > "$corpus/gvg.edl"
      ;;
    edlflex_fuzz)
      perl -e 'sub r { my ($t, %f) = @_; my $l = $t . " " x 77; substr($l, $_, length $f{$_}) = $f{$_} for keys %f; print "$l\r\n" }
               r("000", 4 => "Title", 17 => "FLEXTEST", 28 => "Lab", 32 => "DEL");
               r("012", 4 => "Shoot Date", 15 => "12/01/26", 25 => "Transfer Date", 39 => "12/02/26");
               r("100", 17 => "V  A1A2", 38 => "NTSC");
               r("110", 10 => "12A", 24 => "3", 42 => "A001");
               r("300", 32 => "01:00:00:00", 50 => "00:00:10:00");' > "$corpus/telecine.flx"
      ;;
    edlfcp_fuzz)
      printf 'Name\tTape\tIn\tOut\tDuration\tMedia Start\tMedia End\tTracks\tScene\tLog Note\r\nInterview\tT01\t01:00:00:00\t01:00:30:00\t00:00:30:00\t01:00:00:00\t01:00:30:00\t1V 2A\tS1\tgood\r\nB-roll\tT01\t01:10:00:00\r\n' \
        > "$corpus/batch.fcp"
      ;;
    vfw_decode_fuzz)
      # Shape byte 0: Motion JPEG at 720 x 480; 2: DV at 720 x 480.
      "${ff[@]}" -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -frames:v 1 -c:v mjpeg -pix_fmt yuvj422p \
        -f mjpeg "$corpus/frame.jpg"
      { printf '\000'; cat "$corpus/frame.jpg"; } > "$corpus/mjpg_720x480.seed"
      "${ff[@]}" -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -frames:v 1 -c:v dvvideo -pix_fmt yuv411p \
        -f dv "$corpus/frame.dv"
      { printf '\002'; cat "$corpus/frame.dv"; } > "$corpus/dvsd_720x480.seed"
      rm -f "$corpus/frame.jpg" "$corpus/frame.dv"
      ;;
    remotereply_fuzz)
      # A pick byte (the request), then the card server's reply: a register
      # read, a Ringfeed status and a multi-read of two entries, all of
      # version 3 and the crafted peer's handle 7.
      reply() { perl -e 'my ($pick, $k, $n, @f) = @ARGV; my $p = "$n\0" . pack("N*", @f);
                         print pack("C", $pick), pack("N3", 3, $k, length $p), "\0" x 52, $p' "$@"; }
      reply 1 5 Read1R 7 1 42 4294967295 0 1 > "$corpus/read.seed"
      reply 4 9 GetRFR 7 1 4 2 3 0 6 1 0 0 0 0 0 0 0 0 5 0 2 1 0 0 1 0 0 0 > "$corpus/status.seed"
      reply 26 17 ReadMR 7 2 1 0 0 5 4294967295 0 1 3 4294967295 0 > "$corpus/multi.seed"
      ;;
    binread_fuzz)
      # A saved bin: a folder with a clip, an empty folder, an unset value;
      # and the hand edits the reader turns into texts, drops or skips.
      printf '[{"child_list":[{"column_data":["/m/a.mov","a.mov","{1}","QuickTime Movie","1920x1080","29.97 fps","Yes",null,"T1","01:00:00;00","01:00:09;29","00:00:10;00","","","","HD","PCM","apcn","lpcm","Video",null,null,"Yes","No"]}],"column_data":["/m","m","folder",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null]},{"column_data":["/e","e","folder"]}]' \
        > "$corpus/saved.mwbin"
      printf '[{"column_data":["/m/b.wav","b\\u00e9 \\"q\\" \\\\ \\t\\u0001",7,true,1.5e3,[1],{"a":1},null,"x","x","x","x","x","x","x","x","x","x","x","x","x","x","x","x","x","x"]},{"column_data":[]},{"column_data":["rel/c.mov","","{1}"],"child_list":[1,"x",{"column_data":["/m/d.mov",null,"{1}"]}]},7]' \
        > "$corpus/hand_edited.mwbin"
      ;;
    jsonparse_fuzz)
      # A bin-like list, a workspace map, and the reader's corners.
      printf '[{"column_data":["clip 1","",7,"1920x1080i",29.97,true,null],"child_list":[]},{"name":"caf\303\251 \\u00e9"}]' \
        > "$corpus/bin.json"
      printf '{"0":{"workspace":{"mode":1,"x":-12,"w":1065,"h":833,"bin_width":0.25e1}}}\n' > "$corpus/workspace.json"
      printf '[,1, -0, +2, 012, 1., -.5, 1e400, 9223372036854775808, "\\uD834\\uDD1E\\x"]' > "$corpus/lenient.json"
      ;;
    workspace_fuzz)
      # The file a window writes, and members of every kind and range.
      printf '{"0":{"workspace":{"bin_width":200,"h":833,"logger_visible":0,"prefs_visible":0,"viewer_mode":1,"viewer_width":1000,"w":1065,"x":100,"y":50}}}' \
        > "$corpus/window.qovw"
      printf '{"0":{"workspace":{"x":"12","y":-1e300,"w":[1],"h":9223372036854775807,"viewer_mode":-3,"prefs_visible":1.0,"bin_width":null}}}' \
        > "$corpus/odd_members.qovw"
      ;;
    qt_decode_fuzz)
      # A shape byte, two bytes of side-data length (none here: the node
      # describes the frame itself), then the frame. Shapes 1: ProRes 422 HQ
      # at 720 x 480, 3: Avid Motion JPEG, 4: Avid DV, 6: Avid 1:1x at 64 x 32.
      src=(-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -frames:v 1)
      "${ff[@]}" "${src[@]}" -c:v prores_ks -profile:v 3 -f rawvideo "$corpus/frame.prores"
      "${ff[@]}" "${src[@]}" -c:v mjpeg -pix_fmt yuvj422p -f mjpeg "$corpus/frame.jpg"
      "${ff[@]}" "${src[@]}" -c:v dvvideo -pix_fmt yuv411p -f dv "$corpus/frame.dv"
      "${ff[@]}" -f lavfi -i testsrc2=size=64x32 -frames:v 1 -pix_fmt uyvy422 -f rawvideo "$corpus/frame.uyvy"
      { printf '\001\000\000'; cat "$corpus/frame.prores"; } > "$corpus/apch_720x480.seed"
      { printf '\003\000\000'; cat "$corpus/frame.jpg"; } > "$corpus/avdj_720x480.seed"
      { printf '\004\000\000'; cat "$corpus/frame.dv"; } > "$corpus/avdv_720x480.seed"
      { printf '\006\000\000'; cat "$corpus/frame.uyvy"; } > "$corpus/av1x_64x32.seed"
      rm -f "$corpus/frame.prores" "$corpus/frame.jpg" "$corpus/frame.dv" "$corpus/frame.uyvy"
      ;;
  esac
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
echo "Fuzzing $target for $seconds s (corpus $corpus, findings $findings)"
# A codec's frames run to a megabyte.
max_len=65536
case "$target" in
  *_decode_fuzz) max_len=1100000 ;;
esac
exec "$binary" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$findings/" -print_final_stats=1 "$@" "$corpus"
