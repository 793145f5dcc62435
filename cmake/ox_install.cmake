# What `cmake --install build --prefix <folder>` writes: the program folder <folder>/lib/varnu, laid
# out as the build lays out its programs, so every installed program finds its data beside itself
# ($ORIGIN) and the folder can be moved as a whole:
#   Varnu, the configuration, plugins/ (varnu_program.cmake), the platform libraries,
#   keldad and the debug viewers Quillview and Stavetool (started from the program folder),
#   vorn_compiler with dsp_tools/ beside it: the tool-chain stand-in, the vendor libraries, the
#     invocation templates, the kernel (product/) and the device types with their objects
#     (algorithms/), the folder the compiler trusts by default,
#   samples/: the compiler's sample designs, their environment naming ../dsp_tools/ so that they
#     compile from that folder wherever the installation was moved,
#   tools/: the stand-ins for the outside programs a user starts (control server, panel server,
#     wall-panel client, text editor).
# Beside it, what a desktop user meets: bin/Varnu and bin/vorn_compiler (relative links into the
# program folder; the programs find their folder through /proc/self/exe, which resolves links),
# the desktop entry that opens projects, the icon (a PNG made from the shipped icon by
# app/main) and the project file type, under share/.
include(${PROJECT_SOURCE_DIR}/cmake/ox_dsp_tools.cmake)

set(OX_INSTALL_DIR lib/varnu)

function(ox_install_rules)
  varnu_install_rules()
  set(dir ${OX_INSTALL_DIR})

  install(TARGETS vorn_compiler keldad quillview stavetool RUNTIME DESTINATION ${dir})
  set_target_properties(vorn_compiler keldad quillview stavetool PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(DIRECTORY ${OX_DSP_TOOLS_DIR}/ DESTINATION ${dir}/dsp_tools USE_SOURCE_PERMISSIONS)

  # The samples with the installation's relative folders, written at configure time: each names
  # dsp_tools/ beside the samples folder relative to its own folder, so it compiles in that folder
  # (one "../" more for each folder below samples/).
  set(sources ${PROJECT_SOURCE_DIR}/compiler/data/samples)
  set(staged ${CMAKE_BINARY_DIR}/install_samples)
  file(REMOVE_RECURSE ${staged})
  file(GLOB_RECURSE samples CONFIGURE_DEPENDS RELATIVE ${sources} ${sources}/*.xml)
  foreach(sample IN LISTS samples)
    string(REGEX REPLACE "[^/]+" ".." up "${sample}")
    set(OX_DSP_BASE ${up}/dsp_tools/)
    set(OX_DSP_PRODUCT ${up}/dsp_tools/product/)
    set(OX_DSP_DEVICES ${up}/dsp_tools/algorithms/)
    configure_file(${sources}/${sample} ${staged}/${sample} @ONLY)
  endforeach()
  # Its README without the part that speaks of the source tree and the build.
  file(READ ${sources}/README.md readme)
  string(FIND "${readme}" "\n## In the source tree\n" cut)
  if(cut GREATER -1)
    string(SUBSTRING "${readme}" 0 ${cut} readme)
    string(APPEND readme "\n")
  endif()
  file(WRITE ${staged}/README.md "${readme}")
  install(DIRECTORY ${staged}/ DESTINATION ${dir}/samples)

  set(standins control_server_sim panel_peer wall_panel_client editor_standin)
  install(TARGETS ${standins} RUNTIME DESTINATION ${dir}/tools)
  set_target_properties(${standins} PROPERTIES INSTALL_RPATH "$ORIGIN/..")

  set(links ${CMAKE_BINARY_DIR}/install_bin)
  file(MAKE_DIRECTORY ${links})
  foreach(program Varnu vorn_compiler)
    file(CREATE_LINK ../${dir}/${program} ${links}/${program} SYMBOLIC)
    install(FILES ${links}/${program} DESTINATION bin)
  endforeach()
  set(desktop ${PROJECT_SOURCE_DIR}/app/main/desktop)
  install(FILES ${desktop}/varnu.desktop DESTINATION share/applications)
  install(FILES ${desktop}/varnu.xml DESTINATION share/mime/packages)
  install(FILES ${VARNU_DESKTOP_ICON} DESTINATION share/icons/hicolor/48x48/apps)

  # The test that installs the build and runs what it installed (tests/install_test.cpp) needs all
  # of it built first.
  if(TARGET ox_install_tests)
    add_dependencies(ox_install_tests Varnu varnu_samples plat_core plat_gui ${VARNU_PLUGIN_TARGETS} vorn_compiler
                     keldad quillview stavetool dsp_tools ${standins} varnu_desktop_icon)
  endif()
endfunction()
