# Tests of the layout description, run by CTest as `cmake -P`:
#   MODE=committed  FILE must equal the output of DECODE --emit-ksy.
#   MODE=decode     the Kaitai compiler's parser decodes KSS as DECODE does
#                   (check_ksy.js); NODE and NODE_MODULES must be there.
if(MODE STREQUAL "committed")
  execute_process(COMMAND "${DECODE}" --emit-ksy OUTPUT_VARIABLE emitted RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${DECODE} --emit-ksy failed: ${status}")
  endif()
  file(READ "${FILE}" committed)
  if(NOT emitted STREQUAL committed)
    message(FATAL_ERROR "${FILE} differs from the output of vornal-decode --emit-ksy; "
                        "write it anew with: vornal-decode --emit-ksy > docs/vornal1.ksy")
  endif()
elseif(MODE STREQUAL "decode")
  if(NOT NODE)
    message(FATAL_ERROR "node was not found when the build was configured; "
                        "scripts/deps.sh installs it (Debian package nodejs)")
  endif()
  foreach(package kaitai-struct-compiler kaitai-struct js-yaml)
    if(NOT EXISTS "${NODE_MODULES}/${package}/package.json")
      message(FATAL_ERROR "the npm package ${package} is not in ${NODE_MODULES}; "
                          "scripts/deps.sh installs it")
    endif()
  endforeach()
  execute_process(COMMAND "${NODE}" "${SCRIPT}" "${NODE_MODULES}" "${DECODE}" "${KSS}" "${WORK_DIR}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the Kaitai parser's values differ from vornal-decode's (see above)")
  endif()
else()
  message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()
