#!/bin/sh
# Builds one libFuzzer target with clang++ (address and undefined-behaviour sanitizers), seeds it
# with real files and runs it for a bounded time. Exit 77 (skipped) without clang++ or libFuzzer.
# usage: run_fuzz.sh SOURCE_DIR WORK_DIR mpeg1|grey_rle|module [SECONDS]
# Each target builds its own programs in WORK_DIR, so the targets can run side by side.
set -eu
src=$1
work=$2
name=$3
seconds=${4:-10}
command -v clang++ >/dev/null 2>&1 || { echo "clang++ not found: skipped"; exit 77; }
mkdir -p "$work"
if ! printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' |
    clang++ -x c++ -fsanitize=fuzzer - -o "$work/${name}_probe" >/dev/null 2>&1; then
    echo "libFuzzer runtime not found: skipped"
    exit 77
fi
common="-std=c++20 -ffp-contract=off -I$src/src -I$src/tools -I$src/tests"
case "$name" in
    module)
        sources=""
        for part in module module_ring clock sound texts output_pulse output_sdl output_silent; do
            sources="$sources $src/src/sound/$part.cpp"
        done
        flags=$(pkg-config --cflags libopenmpt sdl2 libpulse)
        libs="$(pkg-config --libs libopenmpt sdl2 libpulse) -ldl -pthread"
        # Inputs up to 64 KiB: our module is cut there, and still loads.
        limits="-max_len=65536"
        ;;
    *)
        sources="$src/src/picture/mpeg1.cpp $src/src/picture/mpeg1_kernels.cpp $src/src/picture/picture.cpp"
        flags=""
        libs=""
        # Inputs up to 1 MiB: a whole 640x480 picture stream (an intra picture at the finest quantiser,
        # or a grey RLE picture at two bytes a pixel, 600 KiB) with room to spare; libFuzzer's default
        # cap of 4,096 bytes would hold only a corner of one.
        limits="-max_len=1048576"
        ;;
esac
clang++ $common $flags -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    "$src/tests/fuzz/${name}_fuzz.cpp" $sources $libs -o "$work/${name}_fuzz"
clang++ $common -O1 "$src/tests/fuzz/seed_corpus.cpp" "$src/tools/assetgen/mpeg1_encoder.cpp" \
    "$src/tools/assetgen/pcx_writer.cpp" "$src/tools/assetgen/itwriter.cpp" "$src/src/picture/mpeg1.cpp" \
    "$src/src/picture/mpeg1_kernels.cpp" "$src/src/picture/picture.cpp" -o "$work/${name}_seed_corpus"
rm -rf "$work/${name}_seeds" "$work/${name}_corpus"
mkdir -p "$work/${name}_seeds" "$work/${name}_corpus"
case "$name" in
    grey_rle) "$work/${name}_seed_corpus" grey "$work/${name}_seeds" ;;
    module)
        "$work/${name}_seed_corpus" module "$work/${name}_seeds"
        cp "$src/assets/music/wenmoor.it" "$work/${name}_seeds/"
        ;;
    *) "$work/${name}_seed_corpus" mpeg1 "$work/${name}_seeds" ;;
esac
exec "$work/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 $limits \
    -artifact_prefix="$work/${name}_" \
    "$work/${name}_corpus" "$work/${name}_seeds"
