# Run by ctest: the image library's include folders (its own layer and those of what it links)
# reach its headers and not those of the layers above it.
set(flags -std=c++20 -fsyntax-only -I${LAYERS}/imaging -I${LAYERS}/rtl)
set(cases "imaging/Imaging.h|ok" "gdiplus/GdiPlus.h|hidden" "vcl/Graphics.h|hidden"
          "viewer/VM_Type.h|hidden" "imaging/vcl/GraphicUtil.h|hidden")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 header)
  list(GET parts 1 expect)
  file(WRITE ${WORK}/layer_probe.cpp "#include \"${header}\"\n")
  execute_process(COMMAND ${CXX} ${flags} ${WORK}/layer_probe.cpp
                  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  if(expect STREQUAL "ok" AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${header} should compile in the image library:\n${err}")
  elseif(expect STREQUAL "hidden" AND NOT err MATCHES "No such file")
    message(FATAL_ERROR "${header} should be out of the image library's reach")
  endif()
endforeach()
