# vm_imgtool, the developer tool over the image library: built with the benchmarks and with the
# tests, which run it; always at <build>/bench/imaging/vm_imgtool, where the benchmarks and the
# sample scripts look for it.
#
# It is linked statically where the static libraries are installed: linked against the shared
# ones it loads fifteen of them at every start (libtiff brings six codec libraries, one of them
# C++), which costs more than decoding a 1 MP JPEG on a busy machine. A one-shot tool pays that
# on every call.
if(NOT TARGET vm_imgtool)
  add_executable(vm_imgtool ${CMAKE_CURRENT_LIST_DIR}/vm_imgtool.cpp)
  set_target_properties(vm_imgtool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/imaging)
  vm_warnings(vm_imgtool)
  # Our libraries in link order, then libtiff and what it calls, then the other codec libraries.
  set(vm_imgtool_ours imaging jpeg rtl)
  list(INSERT vm_imgtool_ours 1 tiff)  # the TIFF module, before the system's libtiff
  set(vm_imgtool_static tiff webp zstd lzma Lerc jbig deflate openjp2 turbojpeg jpeg z)
  set(vm_imgtool_archives "")
  foreach(lib IN LISTS vm_imgtool_static)
    find_library(VM_STATIC_${lib} NAMES lib${lib}.a)
    if(VM_STATIC_${lib})
      list(APPEND vm_imgtool_archives ${VM_STATIC_${lib}})
    else()
      set(vm_imgtool_archives "")
      break()
    endif()
  endforeach()
  if(vm_imgtool_archives AND NOT VM_ASAN)
    foreach(lib IN LISTS vm_imgtool_ours)
      target_include_directories(vm_imgtool PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
      target_link_libraries(vm_imgtool PRIVATE $<TARGET_FILE:${lib}>)
      add_dependencies(vm_imgtool ${lib})
    endforeach()
    target_link_libraries(vm_imgtool PRIVATE ${vm_imgtool_archives})
    target_link_options(vm_imgtool PRIVATE -static -pthread)
  else()
    target_link_libraries(vm_imgtool PRIVATE imaging)
  endif()
endif()
