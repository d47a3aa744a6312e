# build/<dir>/env.sh: sourced in a shell (`. build/release/env.sh`), it makes the
# build tree usable as an installed Tavrin is, for the README's examples: the
# program on PATH, the frei0r filter for FFmpeg, melt and GStreamer
# (FREI0R_PATH, which MLT and GStreamer take as their whole list, so the system's
# folders follow), the GStreamer element (GST_PLUGIN_PATH), the Python module
# (PYTHONPATH), the OBS filter (OBS_PLUGINS_PATH) and the MLT link. MLT reads its
# modules from one folder (MLT_REPOSITORY replaces it), so the build makes
# mlt/repository: links to every module of the system's MLT and to the build's.
set(TAVRIN_ENV_LINES "")
macro(tavrin_env_prepend variable folder)
  string(APPEND TAVRIN_ENV_LINES
         "export ${variable}=\"${folder}\${${variable}:+:\$${variable}}\"\n")
endmacro()

if(TARGET tavrin-blur)
  tavrin_env_prepend(PATH $<TARGET_FILE_DIR:tavrin-blur>)
endif()
if(TARGET tavrin_frei0r)
  string(APPEND TAVRIN_ENV_LINES
         "export FREI0R_PATH=\"$<TARGET_FILE_DIR:tavrin_frei0r>:\${FREI0R_PATH:-\$HOME/.frei0r-1/lib:/usr/local/lib/frei0r-1:/usr/lib/frei0r-1}\"\n")
endif()
if(TARGET tavrin_gstreamer_plugin)
  tavrin_env_prepend(GST_PLUGIN_PATH $<TARGET_FILE_DIR:tavrin_gstreamer_plugin>)
endif()
if(TARGET tavrin_native)
  tavrin_env_prepend(PYTHONPATH ${CMAKE_BINARY_DIR}/python)
endif()
if(TARGET tavrin_obs)
  tavrin_env_prepend(OBS_PLUGINS_PATH $<TARGET_FILE_DIR:tavrin_obs>)
endif()
if(TARGET tavrin_mlt)
  pkg_get_variable(TAVRIN_SYSTEM_MLT_MODULES mlt-framework-7 moduledir)
endif()
if(TARGET tavrin_mlt AND TAVRIN_SYSTEM_MLT_MODULES)
  set(TAVRIN_MLT_VIEW ${CMAKE_BINARY_DIR}/mlt/repository)
  add_custom_target(tavrin_mlt_repository ALL
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${TAVRIN_MLT_VIEW}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TAVRIN_MLT_VIEW}
    COMMAND sh -c "for module in \"$0\"/*; do ln -s \"$module\" \"$1/\"; done" ${TAVRIN_SYSTEM_MLT_MODULES} ${TAVRIN_MLT_VIEW}
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:tavrin_mlt> ${TAVRIN_MLT_VIEW}/$<TARGET_FILE_NAME:tavrin_mlt>
    DEPENDS tavrin_mlt
    VERBATIM)
  string(APPEND TAVRIN_ENV_LINES "export MLT_REPOSITORY=\"${TAVRIN_MLT_VIEW}\"\n")
endif()

file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/env.sh CONTENT
"# Made by the build: `. ${CMAKE_BINARY_DIR}/env.sh` uses this build tree as if
# Tavrin were installed (see README.md).
${TAVRIN_ENV_LINES}
")
