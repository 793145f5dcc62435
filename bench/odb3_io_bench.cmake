ox_bench(odb3_io_bench odb3)
