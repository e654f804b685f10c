# libFuzzer targets. Configure with CXX=clang++ and VORNAL_BUILD_FUZZERS=ON.
#
# This is the one list of the fuzz targets: each is written, with its longest
# input worth trying and its seed corpus, to fuzz-targets.txt in the build
# folder, which scripts/fuzz.sh runs through.
set(vornal_fuzz_list ${CMAKE_CURRENT_BINARY_DIR}/fuzz-targets.txt)
file(WRITE ${vornal_fuzz_list} "")

# vornal_fuzzer(NAME SOURCE [MAX_LEN BYTES] [CORPUS DIR] [WITHOUT_CORE] [LIBRARIES...])
# MAX_LEN is enough input for the target's whole path (a frame buffer holds 513
# bytes, a store list fills with 5 frames), no more, since a longer input only
# makes every execution slower; without it libFuzzer picks its own. The seed
# corpus is fuzz/corpus/<NAME without fuzz_> unless CORPUS names another.
# WITHOUT_CORE leaves vornal_core out, for a target that links another build of
# a part of it.
function(vornal_fuzzer name source)
  cmake_parse_arguments(PARSE_ARGV 2 fuzz "WITHOUT_CORE" "MAX_LEN;CORPUS" "")
  add_executable(${name} ${source} fuzz/fuzz_support.h fuzz/sanitizer_options.cpp)
  if(NOT fuzz_WITHOUT_CORE)
    target_link_libraries(${name} PRIVATE vornal_core)
  endif()
  target_link_libraries(${name} PRIVATE ${fuzz_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  vornal_warnings(${name})
  if(NOT fuzz_MAX_LEN)
    set(fuzz_MAX_LEN 0)
  endif()
  if(NOT fuzz_CORPUS)
    string(REGEX REPLACE "^fuzz_" "" fuzz_CORPUS ${name})
  endif()
  file(APPEND ${vornal_fuzz_list} "${name} ${fuzz_MAX_LEN} fuzz/corpus/${fuzz_CORPUS}\n")
endfunction()

vornal_fuzzer(fuzz_kiss_unescape fuzz/kiss_unescape_fuzz.cpp MAX_LEN 1200)
vornal_fuzzer(fuzz_import fuzz/import_fuzz.cpp MAX_LEN 1024)
vornal_fuzzer(fuzz_value_text fuzz/value_text_fuzz.cpp MAX_LEN 16)
vornal_fuzzer(fuzz_value_text_portable fuzz/value_text_fuzz.cpp MAX_LEN 16 CORPUS value_text WITHOUT_CORE
              vornal_value_text_portable)
vornal_fuzzer(fuzz_conf_ini fuzz/conf_ini_fuzz.cpp MAX_LEN 512 vornal_conf)
vornal_fuzzer(fuzz_kiss_stream fuzz/kiss_stream_fuzz.cpp MAX_LEN 1024)
vornal_fuzzer(fuzz_text_frames fuzz/text_frames_fuzz.cpp MAX_LEN 4096)
vornal_fuzzer(fuzz_csv_row fuzz/csv_row_fuzz.cpp MAX_LEN 1024)
vornal_fuzzer(fuzz_capture fuzz/capture_fuzz.cpp MAX_LEN 1024)
vornal_fuzzer(fuzz_archive_ingest fuzz/archive_ingest_fuzz.cpp MAX_LEN 1024 vornal_archive PkgConfig::SQLITE3)
target_sources(fuzz_archive_ingest PRIVATE fuzz/sqlite_memory.cpp fuzz/sqlite_memory.h)
