# `make bench` over a folder of stand-in benchmark programs (the optimised tree is not built: -o bench-build):
# one that fails must fail the target after the others have run, and all passing must pass it.
# Run with -DSOURCE_DIR=<checkout> -DWORK_DIR=<scratch folder>.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

function(stand_in name status)
  file(WRITE "${WORK_DIR}/${name}" "#!/bin/sh\necho ran ${name}\nexit ${status}\n")
  file(CHMOD "${WORK_DIR}/${name}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()

function(run_bench expect_failure)
  execute_process(COMMAND make --no-print-directory -C "${SOURCE_DIR}" -o bench-build bench "BENCH_DIR=${WORK_DIR}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect_failure AND status EQUAL 0)
    message(FATAL_ERROR "make bench passed with a failing benchmark:\n${out}${err}")
  endif()
  if(NOT expect_failure AND NOT status EQUAL 0)
    message(FATAL_ERROR "make bench failed with every benchmark passing:\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

stand_in(bench_a_fails 1)
stand_in(bench_b_passes 0)
run_bench(TRUE)
if(NOT out MATCHES "ran bench_a_fails\nran bench_b_passes\n")
  message(FATAL_ERROR "every benchmark should run, the failing one included:\n${out}")
endif()
if(NOT err MATCHES "\\[bench\\] failed: bench_a_fails\n")
  message(FATAL_ERROR "the failing benchmark should be named:\n${err}")
endif()

file(REMOVE "${WORK_DIR}/bench_a_fails")
run_bench(FALSE)
file(REMOVE_RECURSE "${WORK_DIR}")
