# libFuzzer build (scripts/fuzz.sh configures it with clang): every object gets the fuzzer's
# coverage hooks and the sanitizers; the fuzz targets add libFuzzer's own main.
option(NORVEL_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(NORVEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "NORVEL_FUZZ needs clang (scripts/fuzz.sh sets it up)")
  endif()
  # Debian's clang does not yet announce the concepts level that libstdc++'s <expected> asks for,
  # although it compiles it.
  add_compile_options("SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/clang_compat.hpp")
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
