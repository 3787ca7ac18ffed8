# Shows that the layer check catches what it is for: in a scratch tree, a console file that includes a
# runtime header fails the check with a line naming it, and the same tree without that include passes.
#   cmake -DPYTHON=<python3> -DCHECK=<check_layers.py> -DWORK=<scratch folder> -P check_layers_selftest.cmake
set(layers platform console chips runtime)

function(write_tree console_body)
  file(REMOVE_RECURSE "${WORK}")
  file(WRITE "${WORK}/platform/platform_time.h" "#pragma once\n")
  file(WRITE "${WORK}/console/snes.h" "#pragma once\n#include \"platform/platform_time.h\"\n")
  file(WRITE "${WORK}/console/bus.cpp" "${console_body}")
  file(WRITE "${WORK}/runtime/cpu_state.h" "#pragma once\n#include \"console/snes.h\"\n#include <vector>\n")
  # Folders outside the layers may include anything.
  file(WRITE "${WORK}/tests/console/bus_test.cpp" "#include \"runtime/cpu_state.h\"\n")
endfunction()

function(run_check expected_status expected_output)
  execute_process(COMMAND "${PYTHON}" "${CHECK}" "${WORK}" ${layers}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL expected_status)
    message(FATAL_ERROR "layer check returned ${status}, expected ${expected_status}:\n${output}")
  endif()
  string(FIND "${output}" "${expected_output}" at)
  if(at LESS 0)
    message(FATAL_ERROR "layer check output lacks \"${expected_output}\":\n${output}")
  endif()
endfunction()

write_tree("// the bus\n#include \"console/snes.h\"\n#include \"runtime/cpu_state.h\"\n")
run_check(1 "console/bus.cpp:3: console includes runtime/cpu_state.h (runtime is above it)")

write_tree("// the bus\n#include \"console/snes.h\"\n#include \"platform/platform_time.h\"\n")
run_check(0 "every include points down the layers")
file(REMOVE_RECURSE "${WORK}")
