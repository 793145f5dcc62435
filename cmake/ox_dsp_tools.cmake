# The DSP tool-chain stand-in's base folder: the programs app21k, a21000 and ld21k, and the vendor
# libraries under dsp/. Made by the target dsp_tools (tools/dsp_toolchain).
set(OX_DSP_TOOLS_DIR ${CMAKE_BINARY_DIR}/dsp_tools)

# ox_dsp_library(<library path> <object folder> <source folder> <name>...)
# Assembles each <source folder>/<name>.asm with the stand-in (from the source folder, so objects
# name their sources relative to it) into <object folder>/<name>.obj and joins the objects into
# the library: a library is its objects one after the other. Appends the library to
# OX_DSP_LIBRARIES in the caller's scope, for the target that makes them.
function(ox_dsp_library library object_dir source_dir)
  set(objects "")
  foreach(name IN LISTS ARGN)
    set(object ${object_dir}/${name}.obj)
    add_custom_command(OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${object_dir}
      COMMAND ${OX_DSP_TOOLS_DIR}/a21000 -adsp21060 ${name}.asm -o ${object}
      WORKING_DIRECTORY ${source_dir}
      DEPENDS ${source_dir}/${name}.asm ${OX_DSP_TOOLS_DIR}/a21000
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  get_filename_component(library_dir ${library} DIRECTORY)
  add_custom_command(OUTPUT ${library}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${library_dir}
    COMMAND cat ${objects} > ${library}
    DEPENDS ${objects}
    VERBATIM)
  set(OX_DSP_LIBRARIES ${OX_DSP_LIBRARIES} ${library} PARENT_SCOPE)
endfunction()
