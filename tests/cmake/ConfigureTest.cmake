# The configure step of ./test and CI (vm_configure in deps/install.sh), on a folder of its own:
# where XTest cannot be found it says which benchmarks it leaves out and which package they need
# (CMake's own line names only the missing library), and run again on the configured folder with
# an option changed, it takes the new value and says so again.
#
# Arguments: -DSOURCE=<the tree> -DWORK=<a build folder to make> -DCXX=<compiler> -DCC=<compiler>
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
set(expect "The on-screen benchmarks (bench_open, bench_first_paint, bench_browse_keys, bench_large_picture) "
           "are left out: they need X11's XTest (libxtst-dev). ")
string(JOIN "" expect ${expect})
set(problems "")
foreach(werror OFF ON)
  set(ENV{VM_WERROR} ${werror})
  execute_process(COMMAND bash -c ". deps/install.sh && vm_configure \"$0\" \"$@\"" ${WORK}
                          -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC} -DVM_TESTS=OFF
                          -DVM_FUZZ_REPLAY=OFF -DX11_Xtst_LIB=OFF
                  WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \n]+" " " flat "${out}")
  string(FIND "${flat}" "${expect}" at)
  file(STRINGS ${WORK}/CMakeCache.txt cached REGEX "^VM_WERROR:")
  if(NOT rc EQUAL 0)
    string(APPEND problems "\nthe configure with VM_WERROR=${werror} failed:\n${out}")
  elseif(at EQUAL -1)
    string(APPEND problems "\nthe configure with VM_WERROR=${werror} did not say \"${expect}\":\n${out}")
  elseif(NOT cached STREQUAL "VM_WERROR:BOOL=${werror}")
    string(APPEND problems "\nthe configure with VM_WERROR=${werror} left ${cached}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
if(problems)
  message(FATAL_ERROR "The configure step is wrong:${problems}")
endif()
