# The pass benchmark's two programs, run under Wine by scripts/bench-pass. The script
# includes this file from each build it compares, so both are built the same way;
# TW_PASS_BENCH_FLUSH is set for a build whose Engine folds its history journal on close.
add_executable(pass_bench ${CMAKE_CURRENT_LIST_DIR}/pass_bench_win.cpp)
target_link_options(pass_bench PRIVATE -municode -static)
target_link_libraries(pass_bench PRIVATE tarrowind_win psapi)
if(TW_PASS_BENCH_FLUSH)
    target_compile_definitions(pass_bench PRIVATE TW_PASS_BENCH_FLUSH)
endif()
add_executable(bench_ytdlp ${CMAKE_CURRENT_LIST_DIR}/bench_ytdlp_win.cpp)
target_include_directories(bench_ytdlp PRIVATE ${PROJECT_SOURCE_DIR})
target_link_options(bench_ytdlp PRIVATE -municode -static)
