ox_fuzz(object_ref_fuzz oxcman_corba)
