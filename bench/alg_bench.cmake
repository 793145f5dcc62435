ox_bench(alg_bench ox_alg)
