# Configured where XTest cannot be found, the tree says which benchmarks it leaves out and which
# package they need (CMake's own line names only the missing library).
#
# Arguments: -DSOURCE=<the tree> -DWORK=<an empty build folder> -DCXX=<compiler> -DCC=<compiler>
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -G Ninja -DCMAKE_CXX_COMPILER=${CXX}
                        -DCMAKE_C_COMPILER=${CC} -DVM_TESTS=OFF -DVM_FUZZ_REPLAY=OFF -DX11_Xtst_LIB=OFF
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(REMOVE_RECURSE ${WORK})
string(REGEX REPLACE "[ \n]+" " " flat "${out}")
set(expect "The on-screen benchmarks (bench_open, bench_first_paint, bench_browse_keys, bench_large_picture) "
           "are left out: they need X11's XTest (libxtst-dev). ")
string(JOIN "" expect ${expect})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "The configure failed:\n${out}")
endif()
string(FIND "${flat}" "${expect}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "The configure did not say \"${expect}\":\n${out}")
endif()
