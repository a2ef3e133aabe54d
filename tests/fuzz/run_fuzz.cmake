cmake_minimum_required(VERSION 3.25)
# Runs a fuzz target RUNS times from seed 1 over the corpus CORPUS and the files EXTRA_SEEDS, with the
# dictionary DICT when given, in the scratch folder WORK (emptied first): new inputs land there, never in
# the source tree, and each run starts from the same corpus. Any crash, sanitizer report, timeout or memory
# overrun fails, leaving the input in WORK/artifacts.
foreach(var FUZZER CORPUS WORK RUNS)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "run_fuzz.cmake: ${var} is not set")
    endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)
foreach(seed ${EXTRA_SEEDS})
    file(COPY ${seed} DESTINATION ${WORK}/corpus)
endforeach()
set(dict "")
if(DICT)
    set(dict -dict=${DICT})
endif()
execute_process(
    COMMAND ${FUZZER} -runs=${RUNS} -seed=1 -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 ${dict}
            -artifact_prefix=${WORK}/artifacts/ ${WORK}/corpus ${CORPUS}
    RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${FUZZER} failed (${rc}); the input is in ${WORK}/artifacts")
endif()
