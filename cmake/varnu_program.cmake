# The program folder of Varnu as an installation holds it: the program, the configuration (copied
# by app/main), and beside them the plug-ins under "plugins/" (the personality's "dll_path"): the
# six of the suite and the stand-ins for the outside ones (tools/outside_plugins).
set(VARNU_PLUGIN_TARGETS project oxcman_if tollan brevik cadmel varnu
                         outside_deployment outside_device outside_base outside_media outside_kiosk)

# varnu_plugins_beside(<target> <program folder>): a target, built with all, that copies the
# plug-ins (and the control link's icons) into <program folder>/plugins whenever they change.
function(varnu_plugins_beside name dir)
  set(commands COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/plugins/oxcman/icons)
  foreach(plugin IN LISTS VARNU_PLUGIN_TARGETS)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${plugin}> ${dir}/plugins/)
  endforeach()
  file(GLOB icons ${PROJECT_SOURCE_DIR}/plugins/oxcman_if/icons/*.ico)
  if(icons)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_if_different ${icons} ${dir}/plugins/oxcman/icons/)
  endif()
  add_custom_target(${name} ALL ${commands} COMMENT "Plug-ins beside ${dir}")
  add_dependencies(${name} ${VARNU_PLUGIN_TARGETS})
endfunction()

# varnu_config_beside(<program folder>): copies config/ into the folder at configure time.
function(varnu_config_beside dir)
  set(config ${PROJECT_SOURCE_DIR}/config)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${config}/*)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH relative ${config} ${file})
    configure_file(${file} ${dir}/${relative} COPYONLY)
  endforeach()
endfunction()

# Called once every module is added: the installation is the build's program folder.
function(varnu_install_rules)
  install(TARGETS Varnu RUNTIME DESTINATION .)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/config/ DESTINATION .)
  install(TARGETS ${VARNU_PLUGIN_TARGETS} LIBRARY DESTINATION plugins)
  # The platform layer's two shared libraries sit beside the program; plug-ins find them one up.
  install(TARGETS plat_core plat_gui LIBRARY DESTINATION .)
  set_target_properties(Varnu PROPERTIES INSTALL_RPATH "$ORIGIN")
  set_target_properties(${VARNU_PLUGIN_TARGETS} PROPERTIES INSTALL_RPATH "$ORIGIN/..")
endfunction()
