# The layer check (cmake/CheckLayers.cmake) on small trees laid out as the build lays out ours:
# the sound tree passes, and each planted fault is refused with its reason.
#
# Arguments: -DCHECK=<cmake/CheckLayers.cmake> -DCXX=<compiler> -DWORK=<folder>
cmake_minimum_required(VERSION 3.25)

# Our libraries in their places, each with one header and one source: rtl; win on rtl; the image
# library and the class library on rtl (the check's compile probe uses them); the decoder's core
# with the protocol header that a library of headers only offers, and the decoder's program in
# the folder <program>.
function(make_tree dir program)
  set(tree ${dir}/tree)
  set(build ${dir}/build)
  file(REMOVE_RECURSE ${dir})
  file(WRITE ${tree}/src/decoder/DecoderProtocol.h "#pragma once\n")
  set(includes "")
  set(sources "")
  foreach(lib "rtl|src/platform/rtl|Classes|" "win|src/platform/win|RegistryMode|rtl"
              "imaging|src/imaging|Imaging|rtl" "vcl|src/platform/vcl|Graphics|rtl"
              "decoder_core|src/decoder|PictureDecoder|" "decoder_program|${program}|DecoderRun|decoder_core")
    string(REPLACE "|" ";" parts "${lib}")
    list(GET parts 0 name)
    list(GET parts 1 folder)
    list(GET parts 2 header)
    list(SUBLIST parts 3 -1 uses)
    file(WRITE ${tree}/${folder}/${header}.h "#pragma once\n")
    file(WRITE ${tree}/${folder}/${header}.cpp "#include \"${header}.h\"\n")
    set(generated ${build}/${folder}/${name}_autogen/include)
    file(MAKE_DIRECTORY ${generated})
    set(line "${name}=${generated};${build}/layers/${name}")
    foreach(use IN LISTS uses)
      string(APPEND line ";${build}/layers/${use}")
    endforeach()
    string(APPEND includes "${line}\n")
    string(APPEND sources "${name}=${tree}/${folder}|${header}.cpp\n")
  endforeach()
  file(WRITE ${tree}/${program}/main.cpp "#include \"DecoderRun.h\"\n")
  file(WRITE ${build}/layers-includes.txt "${includes}")
  file(WRITE ${build}/layers-sources.txt "${sources}")
  # The links, as cmake/VmLayers.cmake makes them, once every header is written.
  foreach(lib "rtl|src/platform/rtl" "win|src/platform/win" "imaging|src/imaging" "vcl|src/platform/vcl"
              "decoder_core|src/decoder" "decoder_program|${program}")
    string(REPLACE "|" ";" parts "${lib}")
    list(GET parts 0 name)
    list(GET parts 1 folder)
    string(REGEX REPLACE "^src/(platform/)?" "" prefix ${folder})
    file(GLOB headers ${tree}/${folder}/*.h)
    foreach(h IN LISTS headers)
      cmake_path(GET h FILENAME file)
      file(MAKE_DIRECTORY ${build}/layers/${name}/${prefix})
      file(CREATE_LINK ${h} ${build}/layers/${name}/${prefix}/${file} SYMBOLIC)
    endforeach()
  endforeach()
  file(MAKE_DIRECTORY ${build}/layers/decoder_protocol/decoder)
  file(CREATE_LINK ${tree}/src/decoder/DecoderProtocol.h ${build}/layers/decoder_protocol/decoder/DecoderProtocol.h
       SYMBOLIC)
endfunction()

# <case>|<what is planted>|<where>|<what>|<the check's answer>. Planted: "line" (<what> added to
# the file <where>), "file" (an empty file <what> made, and the line "#include <where>" added to
# rtl's source), "source" (the source <what> listed for the library <where>), "include" (the
# folder <what> given to the library <where>), "together" (the program's files in the core's
# folder, and its header included beside the core).
set(cases
  "sound tree|||| libraries checked"
  "angle brackets and ../ past a layer's root|line|src/platform/rtl/Classes.cpp|#include <../win/win/RegistryMode.h>|includes <[.][.]/win/win/RegistryMode.h>, which leaves its library's folder"
  "angle brackets around our header|line|src/platform/win/RegistryMode.cpp|#include <rtl/Classes.h>|includes <rtl/Classes.h>, a file of our tree .* in angle brackets"
  "angle brackets found in a generated folder|file|Generated.h|@BUILD@/src/platform/rtl/rtl_autogen/include/Generated.h|includes <Generated.h>, a file of our tree .*rtl_autogen/include/Generated.h"
  "quotes around an absolute path|line|src/platform/rtl/Classes.cpp|#include \"@TREE@/src/platform/win/RegistryMode.h\"|includes \"[^\"]*/win/RegistryMode.h\" by an absolute path"
  "angle brackets around an absolute path|line|src/platform/rtl/Classes.cpp|#include <@TREE@/src/platform/win/RegistryMode.h>|includes <[^>]*/win/RegistryMode.h> by an absolute path"
  "an include through a macro|line|src/platform/rtl/Classes.cpp|#  include REGISTRY_MODE|include REGISTRY_MODE\": an include through a macro"
  "quotes and ../|line|src/platform/rtl/Classes.cpp|#include \"../win/RegistryMode.h\"|includes \"[.][.]/win/RegistryMode.h\", which leaves"
  "a sub-folder's file beside|line|src/decoder/PictureDecoder.cpp|#include \"program/DecoderRun.h\"|includes \"program/DecoderRun.h\" beside itself"
  "the program's files in the core's folder|together|||decoder_core and decoder_program have files in one folder, [^ ]*/src/decoder:"
  "a source in another library's folder|source|decoder_core|@TREE@/src/decoder/program/Planted.cpp|decoder_core and decoder_program have files in one folder, [^ ]*/src/decoder/program:"
  "an unlinked library's folder|include|rtl|@BUILD@/layers/win|rtl reaches \"win/RegistryMode.h\" of win"
)

set(failures "")
set(n 0)
foreach(case IN LISTS cases)
  math(EXPR n "${n} + 1")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 kind)
  list(GET parts 2 where)
  list(GET parts 3 what)
  list(GET parts 4 expect)
  set(dir ${WORK}/${n})
  set(program src/decoder/program)
  if(kind STREQUAL "together")
    set(program src/decoder)
  endif()
  make_tree(${dir} ${program})
  foreach(var where what)
    string(REPLACE "@TREE@" "${dir}/tree" ${var} "${${var}}")
    string(REPLACE "@BUILD@" "${dir}/build" ${var} "${${var}}")
  endforeach()
  if(kind STREQUAL "line")
    file(APPEND ${dir}/tree/${where} "${what}\n")
  elseif(kind STREQUAL "file")
    file(WRITE ${what} "")
    file(APPEND ${dir}/tree/src/platform/rtl/Classes.cpp "#include <${where}>\n")
  elseif(kind STREQUAL "source")
    file(APPEND ${dir}/build/layers-sources.txt "${where}=${dir}/tree/src/decoder|${what}\n")
  elseif(kind STREQUAL "include")
    file(READ ${dir}/build/layers-includes.txt text)
    string(REGEX REPLACE "(^|\n)(${where}=[^\n]*)" "\\1\\2;${what}" text "${text}")
    file(WRITE ${dir}/build/layers-includes.txt "${text}")
  elseif(kind STREQUAL "together")
    file(APPEND ${dir}/tree/src/decoder/PictureDecoder.cpp "#include \"DecoderRun.h\"\n")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DCXX=${CXX} -DLAYERS=${dir}/build/layers
                          -DINCLUDES=${dir}/build/layers-includes.txt -DSOURCES=${dir}/build/layers-sources.txt
                          -DTREE=${dir}/tree -DWORK=${dir} -P ${CHECK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \n]+" " " flat "${out}")
  if(kind STREQUAL "")
    set(refused FALSE)
  else()
    set(refused TRUE)
  endif()
  if(refused AND rc EQUAL 0)
    string(APPEND failures "\n${name}: passed the check")
  elseif(NOT refused AND NOT rc EQUAL 0)
    string(APPEND failures "\n${name}: refused:\n${out}")
  elseif(NOT flat MATCHES "${expect}")
    string(APPEND failures "\n${name}: the check did not say \"${expect}\":\n${out}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "The layer check is wrong:${failures}")
endif()
message(STATUS "${n} trees checked")
