# qz_bench_catalogue_sort: sorting 5,000 rows by each column and applying
# 1,000 posted speed-test results (Google Benchmark).
# qz_bench_catalogue_fping: the raw-socket echo time against fping on the same
# delayed responder in a network namespace (needs root; prints both figures).
add_executable(qz_bench_catalogue_sort ${CMAKE_CURRENT_SOURCE_DIR}/catalogue_sort.cpp)
target_link_libraries(qz_bench_catalogue_sort PRIVATE qz_core qz_sim benchmark::benchmark benchmark::benchmark_main)
qz_warnings(qz_bench_catalogue_sort)

add_executable(qz_bench_catalogue_fping ${CMAKE_CURRENT_SOURCE_DIR}/catalogue_fping.cpp
               ${CMAKE_SOURCE_DIR}/tests/catalogue/netns_responder.cpp)
target_include_directories(qz_bench_catalogue_fping PRIVATE ${CMAKE_SOURCE_DIR}/tests/catalogue)
target_link_libraries(qz_bench_catalogue_fping PRIVATE qz_core qz_posix)
qz_warnings(qz_bench_catalogue_fping)
