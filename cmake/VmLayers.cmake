# Layers are targets: a library offers its headers to the targets that link it and to no other.
# Each library's headers are mirrored (as links) under <build>/layers/<target>/<prefix>, and that
# folder is the library's only public include folder, so "imaging/Imaging.h" resolves only in a
# target that links the image library. <prefix> is the library's folder below src/platform or src,
# the form in which the tree includes it ("rtl/Classes.h", "imaging/vcl/GraphicUtil.h").
function(vm_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "EXTRA")
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(dir MATCHES "^${CMAKE_SOURCE_DIR}/src/platform/")
    file(RELATIVE_PATH prefix ${CMAKE_SOURCE_DIR}/src/platform ${dir})
  else()
    file(RELATIVE_PATH prefix ${CMAKE_SOURCE_DIR}/src ${dir})
  endif()
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${prefix})
  foreach(header IN LISTS headers)
    cmake_path(GET header FILENAME name)
    file(CREATE_LINK ${header} ${root}/${prefix}/${name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root} ${arg_EXTRA})
endfunction()
