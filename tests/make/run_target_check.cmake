# `make run` builds only what it runs (the program and the demo cartridge); `make bench` builds the whole
# optimised tree, benchmarks included. Read from the commands make would run (-n; set-up skipped).
# Run with -DSOURCE_DIR=<checkout>.
function(planned_builds target out_var)
  execute_process(COMMAND make --no-print-directory -n -C "${SOURCE_DIR}" -o setup ${target}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "make -n ${target} failed:\n${out}${err}")
  endif()
  string(REGEX MATCHALL "cmake --build [^\n]*" builds "${out}")
  if(NOT builds)
    message(FATAL_ERROR "make ${target} builds nothing:\n${out}")
  endif()
  set(${out_var} "${builds}" PARENT_SCOPE)
endfunction()

planned_builds(run run_builds)
foreach(line IN LISTS run_builds)
  if(NOT line MATCHES "--target voltaris cart_demo$")
    message(FATAL_ERROR "make run builds more than the program and the demo cartridge: ${line}")
  endif()
endforeach()

planned_builds(bench bench_builds)
set(whole_tree FALSE)
foreach(line IN LISTS bench_builds)
  if(NOT line MATCHES "--target")
    set(whole_tree TRUE)
  endif()
endforeach()
if(NOT whole_tree)
  message(FATAL_ERROR "make bench does not build the benchmarks: ${bench_builds}")
endif()
