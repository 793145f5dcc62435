ox_fuzz(dom_ops_fuzz plat_core)
