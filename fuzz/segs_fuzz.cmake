ox_fuzz(segs_fuzz vorn_compiler_core)
