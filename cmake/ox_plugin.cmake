# ox_plugin(<name> [PLAIN] [SOURCES file...] [DEPS lib...] [WHOLE lib...])
#
# A plug-in library <name>.so built on the plug-in entry (plugins/project/entry): hidden
# visibility, the static libraries' symbols kept local, and a version script, so that
# cpp_event_func_get, cpp_draw_func_get, cpp_event_func_flags_get and DllMain are its only dynamic
# symbols. PLAIN takes the entry point that registers no window classes. WHOLE libraries are
# linked whole, so that the handlers they register are kept although nothing references them.
set(OX_PLUGIN_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/../plugins/project/entry/exports.map)

function(ox_plugin name)
  cmake_parse_arguments(P "PLAIN" "" "SOURCES;DEPS;WHOLE" ${ARGN})
  add_library(${name} MODULE ${P_SOURCES})
  if(P_PLAIN)
    set(main plugin_dll_main_plain)
  else()
    set(main plugin_dll_main)
  endif()
  target_link_libraries(${name} PRIVATE plugin_entry ${main} ${P_DEPS})
  foreach(lib IN LISTS P_WHOLE)
    target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
  endforeach()
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                                           LINK_DEPENDS ${OX_PLUGIN_EXPORTS})
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,--version-script=${OX_PLUGIN_EXPORTS})
endfunction()
