ox_fuzz(layout_fuzz varnu_core)
