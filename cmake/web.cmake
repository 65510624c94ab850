# The web build's outside libraries (SDL2, libopenmpt, libpng, zlib), built for WebAssembly by
# scripts/build-web.sh under HALVORA_WEB_DEPS, as the imported targets the native build gets from pkg-config.
set(HALVORA_WEB_DEPS "" CACHE PATH "Install prefix of the libraries built for the web")
if(NOT EXISTS "${HALVORA_WEB_DEPS}/lib/libSDL2.a" OR NOT EXISTS "${HALVORA_WEB_DEPS}/lib/libopenmpt.a")
  message(FATAL_ERROR "HALVORA_WEB_DEPS must name the prefix that scripts/build-web.sh builds the libraries into")
endif()

# libopenmpt reports load failures by throwing; the sound layer catches them.
add_compile_options(-fexceptions "SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/web_compat.h")
add_link_options(-fexceptions)
# WebAssembly SIMD: the SSE2 kernels compile through Emscripten's SSE headers (AVX2 has no form there
# and is compiled out); loops the compiler vectorises use the 128-bit lanes too.
add_compile_options(-msimd128 -msse -msse2)
add_link_options(-msimd128)

function(halvora_web_library name include)
  add_library(PkgConfig::${name} INTERFACE IMPORTED)
  target_include_directories(PkgConfig::${name} INTERFACE ${include})
  list(TRANSFORM ARGN PREPEND "${HALVORA_WEB_DEPS}/lib/")
  target_link_libraries(PkgConfig::${name} INTERFACE ${ARGN})
endfunction()
halvora_web_library(SDL2 ${HALVORA_WEB_DEPS}/include/SDL2 libSDL2.a)
halvora_web_library(OPENMPT ${HALVORA_WEB_DEPS}/include libopenmpt.a)
halvora_web_library(PNG ${HALVORA_WEB_DEPS}/include libpng.a libz.a)
