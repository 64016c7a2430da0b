# Sanitizer and fuzzing builds.
#
#   -DVAMOR_SANITIZE=address,undefined   AddressSanitizer (with LeakSanitizer)
#                                        and UndefinedBehaviorSanitizer
#   -DVAMOR_SANITIZE=thread              ThreadSanitizer
#   -DVAMOR_FUZZ=ON                      libFuzzer targets in fuzz/ (clang only),
#                                        instrumented with ASan and UBSan
#
# Every finding stops the program (no recovery), so a test run or a fuzzing
# run that ends cleanly saw none. Included before any target is defined so
# that the flags reach every object of the library, the tests and the tool.

set(VAMOR_SANITIZE "" CACHE STRING
    "Comma-separated sanitizers for every target (address,undefined or thread)")
option(VAMOR_FUZZ "Build the libFuzzer targets of fuzz/ (needs clang)" OFF)

set(_vamor_sanitizers "${VAMOR_SANITIZE}")
if(VAMOR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VAMOR_FUZZ needs clang (libFuzzer): configure with CXX=clang++")
  endif()
  if(_vamor_sanitizers STREQUAL "")
    set(_vamor_sanitizers "address,undefined")
  endif()
endif()

if(NOT _vamor_sanitizers STREQUAL "")
  if(_vamor_sanitizers MATCHES "thread" AND _vamor_sanitizers MATCHES "address")
    message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer")
  endif()
  set(_vamor_san_flags "-fsanitize=${_vamor_sanitizers}" -fno-sanitize-recover=all
      -fno-omit-frame-pointer -g)
  if(_vamor_sanitizers MATCHES "undefined")
    # Truncating the quality formula's doubles and every integer conversion
    # must stay in range; gcc leaves this check out of "undefined".
    list(APPEND _vamor_san_flags -fsanitize=float-cast-overflow)
  endif()
  add_compile_options(${_vamor_san_flags})
  add_link_options("-fsanitize=${_vamor_sanitizers}")
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND NOT VAMOR_FUZZ)
    # clang links its sanitizer runtime statically into executables only;
    # the shared library (linked with --no-undefined) needs the shared
    # runtime, found through an rpath.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
                    OUTPUT_VARIABLE _vamor_rt_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
    add_link_options(-shared-libsan "-Wl,-rpath,${_vamor_rt_dir}")
  endif()
  # A Python interpreter that was not started with the sanitizer runtime
  # cannot load a module built with it.
  set(VAMOR_BUILD_PYTHON OFF)
  message(STATUS "Sanitizers: ${_vamor_sanitizers} (the Python module is not built)")
endif()

if(VAMOR_FUZZ)
  # Coverage instrumentation for every object; only the fuzz executables get
  # libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
