# The libraries' unit starts, for the programs that are not one of ours: test programs,
# fuzz targets and benchmarks start every unit of the libraries they link, as a program
# that links them would, through one call of core::StartLinkedUnits (core/linked_units.h).
# The shipped programs do not use it: each names its own start list
# (player/player_start.cpp, editor/main/process_modes.cpp, publish/tools/).
#
# One entry per start function, "library|header|function", in start order: a library's
# units after those of the libraries whose hooks they chain onto. The media units start
# before the codecs' (the GIF frame source goes in front of the FFmpeg one), the engine's
# after the scene's and the effects'. Every function is idempotent.
set(XYL_UNIT_STARTS
  "xyl_core|core/custom_win_application.h|core::InstallApplicationTimerFactory"
  "xyl_os|os/file_stream.h|os::InstallFileStreamHooks"
  "xyl_os|os/http_get.h|os::InstallHTTPClientFactory"
  "xyl_media|media/media_units.h|media::EnsureMediaUnits"
  "xyl_codecs|graphics/codecs/codec_units.h|codecs::EnsureCodecUnits"
  "xyl_gui_core|gui/core/win_application.h|gui::InstallWinApplicationFactory"
  "xyl_gui_core|gui/core/mouse_cursor.h|gui::InstallCursorHooks"
  "xyl_gui_core|gui/core/list_theme.h|gui::InstallMyListThemeFactory"
  "xyl_gui_core|gui/core/win_icon_utils.h|gui::StartWinIconUtilsUnit"
  "xyl_gui_core|gui/core/tablet_mode.h|gui::InstallDesktopTabletModeQuery"
  "xyl_gui_controls|gui/controls/styled_button.h|controls::StartStyledButtonUnit"
  "xyl_gui_controls|gui/controls/styled_check_box.h|controls::StartStyledCheckUnit"
  "xyl_gui_controls|gui/controls/styled_speed_button.h|controls::StartStyledSpeedButtonUnit"
  "xyl_gui_controls|gui/controls/scroll_bar.h|controls::StartScrollBarUnit"
  "xyl_gui_controls|gui/controls/themed_tab_control.h|controls::StartThemedTabControlUnit"
  "xyl_gui_controls|gui/lists/frame_header.h|lists::StartFrameHeaderUnit"
  "xyl_scene|scene/scene_units.h|scene::EnsureSceneUnits"
  "xyl_effects|effects/effects_units.h|effects::EnsureEffectsUnits"
  "xyl_project_convert|project/convert/project_converter.h|project::InstallConverter1Factory"
  "xyl_engine|engine/engine_units.h|engine::EnsureEngineUnits"
  "xyl_project|project/resource_cache.h|project::InstallResourceCacheHook"
  "xyl_publish_audio|publish/audio/ffmpeg_audio_converter.h|publish::StartFFmpegAudioConverterUnit")

# The libraries after <out>, and those they link in turn, in <out>.
function(xyl_library_closure out)
  set(todo ${ARGN})
  set(seen "")
  while(todo)
    list(POP_FRONT todo lib)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
    if(NOT TARGET "${lib}" OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${lib}")
    get_target_property(imported "${lib}" IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(next "${lib}" INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND todo ${next})
    endif()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# The entries of XYL_UNIT_STARTS whose library is among the libraries after <out> or
# those they link, in start order, in <out>.
function(xyl_unit_starts_of out)
  xyl_library_closure(libs ${ARGN})
  set(starts "")
  foreach(entry IN LISTS XYL_UNIT_STARTS)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 lib)
    if(lib IN_LIST libs)
      list(APPEND starts "${entry}")
    endif()
  endforeach()
  set(${out} "${starts}" PARENT_SCOPE)
endfunction()

# Gives <target> its core::StartLinkedUnits, written when the whole tree is configured (so
# that links added after this call count too). With LIBFUZZER the file also defines
# libFuzzer's initialiser, which calls it.
function(xyl_start_linked_units target)
  cmake_parse_arguments(ARG "LIBFUZZER" "" "" ${ARGN})
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_linked_units.cpp")
  target_sources(${target} PRIVATE "${file}")
  set_source_files_properties("${file}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  set(mode "")
  if(ARG_LIBFUZZER)
    set(mode LIBFUZZER)
  endif()
  # A deferred call's arguments would be read when it runs: they are written in here.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL xyl_write_linked_units [[${target}]] [[${file}]] ${mode})")
endfunction()

function(xyl_write_linked_units target file)
  get_target_property(linked ${target} LINK_LIBRARIES)
  if(NOT linked)
    set(linked "")
  endif()
  xyl_unit_starts_of(starts ${linked})
  set(includes "#include \"core/linked_units.h\"\n")
  set(calls "")
  foreach(entry IN LISTS starts)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 1 header)
    list(GET parts 2 function)
    string(APPEND includes "#include \"${header}\"\n")
    string(APPEND calls "  ${function}();\n")
  endforeach()
  set(fuzzer "")
  if("LIBFUZZER" IN_LIST ARGN)
    set(fuzzer "\nextern \"C\" int LLVMFuzzerInitialize(int*, char***) {\n  core::StartLinkedUnits();\n  return 0;\n}\n")
  endif()
  file(CONFIGURE OUTPUT "${file}" CONTENT
"// The unit starts of the libraries ${target} links, written by the configure step
// (cmake/XylUnits.cmake).
${includes}
namespace core {

void StartLinkedUnits() {
${calls}}

}  // namespace core
${fuzzer}" @ONLY)
endfunction()
