ox_fuzz(odb3_restore_fuzz odb3)
