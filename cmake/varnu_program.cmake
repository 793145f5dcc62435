# The program folder of Varnu as an installation holds it: the program, the configuration (copied
# by app/main), and beside them the plug-ins under "plugins/" (the personality's "dll_path"): the
# six of the suite and the stand-ins for the outside ones (tools/outside_plugins), and the
# discovery daemon's stand-in keldad.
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
  # The control link starts the discovery daemon from the program folder.
  list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:keldad> ${dir}/)
  add_custom_target(${name} ALL ${commands} COMMENT "Plug-ins beside ${dir}")
  add_dependencies(${name} ${VARNU_PLUGIN_TARGETS} keldad)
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

# varnu_samples_beside(<target> <program folder>): a target, built with all, that puts the sample
# into the folder: as the project template "templates/Sample.qdm" (New Project offers it) and as
# the project "samples/sample.vpa" (the design as "data.qdm" with the project's manifest and
# control placement from data/samples/project/).
set(VARNU_SAMPLES ${PROJECT_SOURCE_DIR}/data/samples)
function(varnu_samples_beside name dir)
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(project_files manifest.xml control_placement.xml)
  add_custom_command(OUTPUT ${dir}/samples/sample.vpa ${dir}/templates/Sample.qdm
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${dir}/samples/sample.vpa
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage} ${dir}/samples ${dir}/templates
    COMMAND ${CMAKE_COMMAND} -E copy ${VARNU_SAMPLES}/sample.qdm ${stage}/data.qdm
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${VARNU_SAMPLES}/project ${stage}
    COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${CMAKE_COMMAND} -E tar cf ${dir}/samples/sample.vpa --format=zip
            data.qdm ${project_files}
    COMMAND ${CMAKE_COMMAND} -E copy ${VARNU_SAMPLES}/sample.qdm ${dir}/templates/Sample.qdm
    DEPENDS ${VARNU_SAMPLES}/sample.qdm ${VARNU_SAMPLES}/project/manifest.xml
            ${VARNU_SAMPLES}/project/control_placement.xml
    COMMENT "The sample project beside ${dir}")
  add_custom_target(${name} ALL DEPENDS ${dir}/samples/sample.vpa ${dir}/templates/Sample.qdm)
endfunction()

# Called once every module is added: the installation's program folder (${OX_INSTALL_DIR}) is the
# build's program folder.
function(varnu_install_rules)
  set(dir ${OX_INSTALL_DIR})
  install(TARGETS Varnu RUNTIME DESTINATION ${dir})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/config/ DESTINATION ${dir})
  set(program ${PROJECT_BINARY_DIR}/app/main)
  install(FILES ${program}/samples/sample.vpa DESTINATION ${dir}/samples)
  install(FILES ${program}/templates/Sample.qdm DESTINATION ${dir}/templates)
  install(TARGETS ${VARNU_PLUGIN_TARGETS} LIBRARY DESTINATION ${dir}/plugins)
  # The platform layer's two shared libraries sit beside the program; plug-ins find them one up.
  install(TARGETS plat_core plat_gui LIBRARY DESTINATION ${dir})
  set_target_properties(Varnu PROPERTIES INSTALL_RPATH "$ORIGIN")
  set_target_properties(${VARNU_PLUGIN_TARGETS} PROPERTIES INSTALL_RPATH "$ORIGIN/..")
endfunction()
