ox_fuzz(panel_ring_fuzz varnu_panels)
