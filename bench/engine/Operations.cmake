zok_bench(bench_engine_ops SOURCES OpsBench.cpp LIBS zok_engine_ops)
