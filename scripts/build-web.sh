#!/usr/bin/env bash
# Builds the web page of the presentation into build/web/site (index.html, halvora.js, halvora.wasm,
# wenmoor.it, each with .gz and .br copies, and serve.py) with Debian's Emscripten. SDL2 and libopenmpt are built once from Debian's source packages
# and kept under build/web/deps. Needs scripts/install-web-deps.sh to have run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
web=$root/build/web
deps=$web/deps
prefix=$deps/prefix
jobs=${JOBS:-2}

# emcc needs a writable cache (a copy of the frozen system one) and Debian's acorn for its optimizer.
export EM_CACHE=$web/emcache
export NODE_PATH=/usr/share/nodejs
if [ ! -d "$EM_CACHE" ]; then
  mkdir -p "$web"
  cp -r /usr/share/emscripten/cache "$EM_CACHE"
fi

unpack() {  # unpack NAME: the orig tarball of source package NAME into $deps/NAME, once
  local name=$1
  if [ ! -d "$deps/$name" ]; then
    local tarball
    tarball=$(ls "$deps"/src/"$name"_*.orig.tar.* | head -n1)
    mkdir -p "$deps/$name"
    tar -xf "$tarball" -C "$deps/$name" --strip-components=1

  fi
}

# zlib and libpng: plain static libraries from their C sources (libpng with its stock configuration).
if [ ! -f "$prefix/lib/libpng.a" ]; then
  unpack zlib
  unpack libpng1.6
  mkdir -p "$prefix/lib" "$prefix/include" "$deps/zlib-build" "$deps/png-build"
  (
    cd "$deps/zlib-build"
    for f in adler32 compress crc32 deflate infback inffast inflate inftrees trees uncompr zutil; do
      nice -n 10 emcc -O2 -c "$deps/zlib/$f.c" -o "$f.o"
    done
    emar rcs "$prefix/lib/libz.a" ./*.o
    cp "$deps/zlib/zlib.h" "$deps/zlib/zconf.h" "$prefix/include/"
    cd "$deps/png-build"
    cp "$deps/libpng1.6/scripts/pnglibconf.h.prebuilt" pnglibconf.h
    for f in png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans pngwio pngwrite \
      pngwtran pngwutil; do
      nice -n 10 emcc -O2 -I. -I"$prefix/include" -c "$deps/libpng1.6/$f.c" -o "$f.o"
    done
    emar rcs "$prefix/lib/libpng.a" ./*.o
    cp "$deps/libpng1.6/png.h" "$deps/libpng1.6/pngconf.h" pnglibconf.h "$prefix/include/"
  ) >"$deps/png.log" 2>&1
fi

if [ ! -f "$prefix/lib/libSDL2.a" ]; then
  unpack libsdl2
  emcmake cmake -S "$deps/libsdl2" -B "$deps/sdl2-build" -DCMAKE_BUILD_TYPE=Release \
    -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >"$deps/sdl2.log"
  nice -n 10 cmake --build "$deps/sdl2-build" -j"$jobs" >>"$deps/sdl2.log"
  cmake --install "$deps/sdl2-build" >>"$deps/sdl2.log"
fi

if [ ! -f "$prefix/lib/libopenmpt.a" ]; then
  unpack libopenmpt
  without=()
  for lib in zlib mpg123 ogg vorbis vorbisfile portaudio portaudiocpp sndfile flac pulseaudio sdl2; do
    without+=(--without-$lib)
  done
  (
    cd "$deps/libopenmpt"
    # --host/--build only keep configure from running what it compiles.
    # Exceptions on: libopenmpt reports load failures by throwing, and the sound layer catches them.
    CXXFLAGS="-O2 -fexceptions" CFLAGS="-O2" emconfigure ./configure --host=i686-pc-linux-gnu --build=x86_64-pc-linux-gnu --prefix="$prefix" \
      --disable-shared --enable-static --disable-openmpt123 --disable-examples --disable-tests \
      --disable-doxygen-doc "${without[@]}"
    nice -n 10 emmake make -j"$jobs"
    emmake make install
  ) >"$deps/libopenmpt.log" 2>&1
fi

emcmake cmake -S "$root" -B "$web/halvora" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DHALVORA_WEB_DEPS="$prefix" -DHALVORA_WEB_SITE="$web/site" -DHALVORA_BUILD_TESTS=OFF -DHALVORA_BUILD_BENCH=OFF >/dev/null
nice -n 10 cmake --build "$web/halvora" -j"$jobs" --target halvora_web_site
echo "web page: $web/site (serve it: python3 $web/site/serve.py, then open http://127.0.0.1:8000/)"
