find_package(GTest REQUIRED)
include(GoogleTest)

# vm_add_gtest(<name> SOURCES ... LIBS ... [QT])
#   One test executable; every test case becomes its own ctest test (one process each,
#   with its own temporary XDG folders, see tests/common/TestMain.cpp).
#   QT: the executable gets a QApplication on the offscreen platform.
function(vm_add_gtest name)
  cmake_parse_arguments(T "QT" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  vm_warnings(${name})
  if(T_QT)
    target_link_libraries(${name} PRIVATE vm_test_main_qt)
  else()
    target_link_libraries(${name} PRIVATE vm_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    VM_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    VM_BUILD_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    # One variable only: a ";" here would split the property list (VM_BUILD_DIR is compiled in).
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()
