# Dear ImGui as its own static library (core + SDL3 and OpenGL 3 back ends), with its own flags.
# Built with 32-bit characters (the launcher's emoji sprites sit at private-use code points from U+F0000,
# beyond 16 bits), FreeType as its font loader (Debian's libfreetype-dev; also the colour glyph loader of
# the launcher's emoji), and the item hooks of ImGui's test engine switched on: third_party/ holds our
# definitions of those hooks, which do nothing until a test installs its recorder.
set(IMGUI_DIR "${CORVANE_DEPS_DIR}/imgui")
if(NOT EXISTS "${IMGUI_DIR}/imgui.h")
  message(FATAL_ERROR "Dear ImGui not found in ${IMGUI_DIR}: run scripts/setup-deps.sh (make does it for you)")
endif()
find_package(Freetype REQUIRED)
add_library(imgui STATIC
  "${IMGUI_DIR}/imgui.cpp" "${IMGUI_DIR}/imgui_draw.cpp" "${IMGUI_DIR}/imgui_tables.cpp"
  "${IMGUI_DIR}/imgui_widgets.cpp" "${IMGUI_DIR}/imgui_demo.cpp"
  "${IMGUI_DIR}/misc/freetype/imgui_freetype.cpp"
  "${IMGUI_DIR}/backends/imgui_impl_sdl3.cpp" "${IMGUI_DIR}/backends/imgui_impl_opengl3.cpp"
  "${CMAKE_SOURCE_DIR}/third_party/imgui_item_hooks.cpp")
target_include_directories(imgui SYSTEM PUBLIC "${IMGUI_DIR}" "${IMGUI_DIR}/backends" "${IMGUI_DIR}/misc/freetype")
target_include_directories(imgui PUBLIC "${CMAKE_SOURCE_DIR}")
# Every user of imgui.h must see the same ImWchar width and the same hook switch as the library.
target_compile_definitions(imgui PUBLIC IMGUI_USE_WCHAR32 IMGUI_ENABLE_FREETYPE IMGUI_ENABLE_TEST_ENGINE)
target_link_libraries(imgui PUBLIC SDL3::SDL3 PRIVATE Freetype::Freetype)

# stb from libstb-dev: header-only use, implementation defined in exactly one translation unit of ours.
find_path(STB_INCLUDE_DIR stb/stb_image.h REQUIRED)
add_library(stb INTERFACE)
target_include_directories(stb SYSTEM INTERFACE "${STB_INCLUDE_DIR}")

# The launcher's four fonts, copied from Debian's font packages under the names the launcher looks for
# (assets/fonts beside the program): Latin text, Japanese, symbols, monochrome emoji outlines.
set(CORVANE_FONT_SOURCES
  "LatoLatin-Regular.ttf=/usr/share/fonts/truetype/lato/Lato-Regular.ttf"
  "NotoSansJP-Subset.ttf=/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"
  "NotoSansSymbols2-Regular.ttf=/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf"
  "OpenMoji-black-glyf.ttf=/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf")
# corvane_copy_launcher_fonts(target dir): makes target copy the four fonts into dir.
function(corvane_copy_launcher_fonts target dir)
  set(outputs "")
  set(commands "")
  foreach(entry IN LISTS CORVANE_FONT_SOURCES)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 name)
    list(GET pair 1 source)
    if(NOT EXISTS "${source}")
      message(FATAL_ERROR "${source} is missing: install the fonts packages (scripts/setup-deps.sh does)")
    endif()
    add_custom_command(OUTPUT "${dir}/${name}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
      COMMAND ${CMAKE_COMMAND} -E copy_if_different "${source}" "${dir}/${name}"
      DEPENDS "${source}" COMMENT "font ${name}")
    list(APPEND outputs "${dir}/${name}")
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
