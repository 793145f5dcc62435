ox_fuzz(doc_model_fuzz varnu_core)
# The shipped class schema, and the device stand-in that draws its devices.
target_compile_definitions(doc_model_fuzz PRIVATE OX_SHIPPED_CONFIG="${PROJECT_SOURCE_DIR}/config"
                                                  OX_OUTSIDE_PLUGIN_DIR="${CMAKE_BINARY_DIR}/outside_plugins")
add_dependencies(doc_model_fuzz outside_device)
