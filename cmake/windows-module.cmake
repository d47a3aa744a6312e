# The Windows form of the plug-in module: TavrinMotionBlur.aex, a DLL that
# exports `main` through a module definition file, carries its property list as
# the resource "PIPL" 16000 and needs no DLL beyond Windows' own.

# The property list bytes come from the effect's own writer: a small program
# built for and run on the build machine writes them for the resource compiler.
find_program(TAVRIN_BUILD_MACHINE_CXX NAMES c++ g++ clang++ REQUIRED)

function(tavrin_windows_module target)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(processor x64)
  else()
    set(processor x86)
  endif()
  set(writer ${CMAKE_BINARY_DIR}/property-list/write_property_list)
  set(list_file ${CMAKE_BINARY_DIR}/property-list/property_list_${processor}.bin)
  set(rc_file ${CMAKE_BINARY_DIR}/property-list/property_list.rc)
  set(writer_sources
      ${CMAKE_SOURCE_DIR}/plugin/windows/write_property_list.cpp
      ${CMAKE_SOURCE_DIR}/resources/plugin_properties.cpp)
  file(GLOB writer_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.h
       ${CMAKE_SOURCE_DIR}/sdk/*.h)
  add_custom_command(OUTPUT ${writer}
    COMMAND ${TAVRIN_BUILD_MACHINE_CXX} -std=c++17 -O1 -Wall -Wextra -Werror
            -I${CMAKE_SOURCE_DIR} ${writer_sources} -o ${writer}
    DEPENDS ${writer_sources} ${writer_headers}
    COMMENT "Building the property list writer for the build machine")
  add_custom_command(OUTPUT ${list_file}
    COMMAND ${writer} ${processor} ${list_file}
    DEPENDS ${writer}
    COMMENT "Writing the ${processor} property list")
  set(TAVRIN_PROPERTY_LIST_FILE ${list_file})
  configure_file(${CMAKE_SOURCE_DIR}/plugin/windows/property_list.rc.in ${rc_file} @ONLY)
  set_source_files_properties(${rc_file} PROPERTIES OBJECT_DEPENDS ${list_file})

  target_sources(${target} PRIVATE ${rc_file} ${CMAKE_SOURCE_DIR}/plugin/windows/exports.def)
  set_target_properties(${target} PROPERTIES SUFFIX ".aex")
  # libgcc, libstdc++ and winpthread linked in: a user copies one file.
  target_link_options(${target} PRIVATE -static)
endfunction()
