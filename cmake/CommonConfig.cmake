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

# Sources of a folder are picked up by glob so that adding a file needs no
# edit of a shared list.
function(holm_collect_sources out dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
    "${dir}/*.cpp" "${dir}/*.h")
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()
