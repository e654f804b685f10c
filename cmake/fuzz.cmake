# libFuzzer targets. Configure with CXX=clang++ and VORNAL_BUILD_FUZZERS=ON.
function(vornal_fuzzer name source)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE vornal_core ${ARGN})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  vornal_warnings(${name})
endfunction()

vornal_fuzzer(fuzz_kiss_unescape fuzz/kiss_unescape_fuzz.cpp)
vornal_fuzzer(fuzz_import fuzz/import_fuzz.cpp)
vornal_fuzzer(fuzz_value_text fuzz/value_text_fuzz.cpp)
vornal_fuzzer(fuzz_conf_ini fuzz/conf_ini_fuzz.cpp vornal_conf)
vornal_fuzzer(fuzz_kiss_stream fuzz/kiss_stream_fuzz.cpp)
vornal_fuzzer(fuzz_text_frames fuzz/text_frames_fuzz.cpp)
