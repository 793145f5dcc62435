ox_fuzz(alg_fuzz ox_alg)
