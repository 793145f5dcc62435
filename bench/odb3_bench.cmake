ox_bench(odb3_bench odb3)
