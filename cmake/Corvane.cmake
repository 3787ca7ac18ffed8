# Helpers that keep the per-folder targets uniform.

set(CORVANE_WARNINGS -Wall -Wextra)
set(CORVANE_LIBRARIES "")

# corvane_add_folder_library(folder [SDL PRIVATE|PUBLIC] [DEPENDS lower folders...]): every .cpp/.c
# directly in <folder>/ except main.cpp becomes the static library corvane_<folder>, linked to the
# libraries of the folders it names (those below it that it calls; CORVANE_LAYERS gives the order). SDL
# marks a folder that calls SDL itself: PRIVATE when only its sources include SDL, PUBLIC when its headers
# do. Includes are written from the repository root ("console/snes.h").
function(corvane_add_folder_library folder)
  cmake_parse_arguments(ARG "" "SDL" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       "${CMAKE_SOURCE_DIR}/${folder}/*.cpp" "${CMAKE_SOURCE_DIR}/${folder}/*.c")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    return()
  endif()
  list(FIND CORVANE_LAYERS ${folder} rank)
  if(rank LESS 0)
    message(FATAL_ERROR "${folder}: not a layer of CORVANE_LAYERS")
  endif()
  set(target corvane_${folder})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
  target_compile_options(${target} PRIVATE ${CORVANE_WARNINGS})
  target_link_libraries(${target} PUBLIC Threads::Threads)
  foreach(dep IN LISTS ARG_DEPENDS)
    list(FIND CORVANE_LAYERS ${dep} dep_rank)
    if(dep_rank LESS 0 OR NOT dep_rank LESS rank)
      message(FATAL_ERROR "${folder} may depend only on folders below it; ${dep} is not")
    endif()
    # A folder that holds no code yet has no library: nothing to link.
    if(TARGET corvane_${dep})
      target_link_libraries(${target} PUBLIC corvane_${dep})
    endif()
  endforeach()
  if(ARG_SDL)
    target_link_libraries(${target} ${ARG_SDL} SDL3::SDL3)
  endif()
  set(CORVANE_LIBRARIES ${CORVANE_LIBRARIES} ${target} PARENT_SCOPE)
endfunction()

find_package(Threads REQUIRED)

# corvane_all: every folder library, for the programs that want the whole system (voltaris, tests, tools,
# benchmarks). Each library brings its own dependencies in layer order. The game library goes in whole:
# its module registers itself from a static constructor that nothing else refers to, and a static
# library would otherwise drop that object.
function(corvane_finish_libraries)
  add_library(corvane_all INTERFACE)
  target_include_directories(corvane_all INTERFACE "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
  foreach(target IN LISTS CORVANE_LIBRARIES)
    if(target STREQUAL "corvane_game")
      target_link_libraries(corvane_all INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,corvane_game>")
    else()
      target_link_libraries(corvane_all INTERFACE ${target})
    endif()
  endforeach()
  set(CORVANE_LIBRARIES ${CORVANE_LIBRARIES} PARENT_SCOPE)
endfunction()

# corvane_add_shared_system(): with CORVANE_SHARED_TESTS, corvane_shared is one shared library holding every
# folder library, Dear ImGui and SDL3 whole (one copy of each module's state, of ImGui's context and of SDL's),
# and CORVANE_TEST_LINK names what the test programs link: corvane_shared, or corvane_all without it.
# corvane_shared carries the same include directories and definitions as corvane_all, but links nothing
# static into its users, so nothing in it exists twice in a test program.
function(corvane_add_shared_system)
  if(NOT CORVANE_SHARED_TESTS)
    set(CORVANE_TEST_LINK corvane_all PARENT_SCOPE)
    return()
  endif()
  set(stub "${CMAKE_BINARY_DIR}/generated/corvane_shared.cpp")
  file(WRITE "${stub}" "// The shared library of the test tree: every object comes from the static libraries linked in whole.\n")
  add_library(corvane_shared SHARED "${stub}")
  # The archives go in whole through the linker's own switch: CMake refuses a library linked both whole and
  # plainly, and each of them is also linked plainly below for the system libraries it brings along (that
  # second mention adds no object).
  if(TARGET SDL3::SDL3-static)
    set(sdl_archive SDL3::SDL3-static)
  else()
    set(sdl_archive SDL3::SDL3)
  endif()
  set(archives "")
  set(plain "")
  foreach(lib IN LISTS CORVANE_LIBRARIES ITEMS imgui ${sdl_archive})
    list(APPEND archives "$<TARGET_LINKER_FILE:${lib}>")
    if(NOT lib STREQUAL "corvane_game")
      list(APPEND plain ${lib})
    endif()
    if(NOT lib MATCHES "::")
      add_dependencies(corvane_shared ${lib})
    endif()
  endforeach()
  target_link_libraries(corvane_shared PRIVATE "-Wl,--whole-archive" ${archives} "-Wl,--no-whole-archive" ${plain})
  target_include_directories(corvane_shared INTERFACE "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated"
    $<TARGET_PROPERTY:imgui,INTERFACE_INCLUDE_DIRECTORIES> $<TARGET_PROPERTY:SDL3::SDL3,INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(corvane_shared INTERFACE $<TARGET_PROPERTY:imgui,INTERFACE_COMPILE_DEFINITIONS>)
  target_link_libraries(corvane_shared INTERFACE Threads::Threads)
  set(CORVANE_TEST_LINK corvane_shared PARENT_SCOPE)
endfunction()

# corvane_add_cartridge(name CONFIG <ld65 .cfg> SOURCES <.s files...>): assembles a 65816 cartridge
# image with ca65/ld65 into ${CMAKE_BINARY_DIR}/cartridges/<name>.sfc and makes target cart_<name>.
find_program(CA65 ca65 REQUIRED)
find_program(LD65 ld65 REQUIRED)
function(corvane_add_cartridge name)
  cmake_parse_arguments(ARG "" "CONFIG" "SOURCES;INCLUDES" ${ARGN})
  set(outdir "${CMAKE_BINARY_DIR}/cartridges")
  set(objects "")
  foreach(src IN LISTS ARG_SOURCES)
    get_filename_component(base "${src}" NAME_WE)
    set(obj "${outdir}/${name}_${base}.o")
    add_custom_command(OUTPUT "${obj}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${outdir}"
      COMMAND ${CA65} --cpu 65816 -g -I "${CMAKE_CURRENT_SOURCE_DIR}" -o "${obj}" "${src}"
      DEPENDS "${src}" ${ARG_INCLUDES}
      WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
      COMMENT "ca65 ${name}/${base}")
    list(APPEND objects "${obj}")
  endforeach()
  set(image "${outdir}/${name}.sfc")
  add_custom_command(OUTPUT "${image}"
    COMMAND ${LD65} -C "${ARG_CONFIG}" -m "${outdir}/${name}.map" -o "${image}" ${objects}
    DEPENDS ${objects} "${ARG_CONFIG}"
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    COMMENT "ld65 ${name}.sfc")
  add_custom_target(cart_${name} ALL DEPENDS "${image}")
  set_property(GLOBAL APPEND PROPERTY CORVANE_CARTRIDGES "${image}")
  set_property(GLOBAL APPEND PROPERTY CORVANE_CARTRIDGE_TARGETS cart_${name})
endfunction()
