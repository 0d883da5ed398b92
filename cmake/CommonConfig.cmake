# Flags every target of ours shares. Third-party headers are included as
# SYSTEM so warnings-as-errors judges only our own code.
add_library(holm_common INTERFACE)
target_compile_definitions(holm_common INTERFACE
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_CAST_FROM_ASCII
  QT_NO_KEYWORDS
  _GLIBCXX_ASSERTIONS
)
target_compile_options(holm_common INTERFACE -Wall -Wextra -Wpedantic)
if(HOLM_WERROR)
  target_compile_options(holm_common INTERFACE -Werror)
endif()
if(HOLM_SANITIZE)
  target_compile_options(holm_common INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(holm_common INTERFACE -fsanitize=address,undefined)
endif()

# libFuzzer: every library of ours carries the coverage instrumentation the
# fuzzer steers by; only the fuzz targets link the fuzzer's own main.
if(HOLM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "HOLM_FUZZ needs clang (libFuzzer); scripts/fuzz configures it")
  endif()
  # clang 14 cannot emit the function-type check together with the coverage
  # instrumentation in coroutines ("Cannot represent a difference across
  # sections"); GCC's sanitizer of the test build has no such check either.
  target_compile_options(holm_common INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
    -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  target_link_options(holm_common INTERFACE -fsanitize=address,undefined)
endif()

# Sources of a folder are picked up by glob so that adding a file needs no
# edit of a shared list.
function(holm_collect_sources out dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
    "${dir}/*.cpp" "${dir}/*.h")
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()
