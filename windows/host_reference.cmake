# Writes what the Linux library says, for the Windows tests to compare with:
#   OUT_LIST   "<image>\t<quality>" for every development image (every PGM of
#              TESTDATA_DIR/fingerprints when that exists) and every sample;
#   OUT_TABLE  the quality formula for every input;
#   OUT_TEMPLATES/<image file name>.tpl  the template of every listed image
#              (a new context's defaults, 500 dpi).
# cmake -DHOST_TOOL=... -DQUALITY_TABLE=... -DTESTDATA_DIR=... -DSAMPLES_DIR=...
#       -DOUT_LIST=... -DOUT_TABLE=... -DOUT_TEMPLATES=... -P host_reference.cmake
cmake_minimum_required(VERSION 3.16)
file(GLOB development "${TESTDATA_DIR}/fingerprints/*.pgm")
file(GLOB samples "${SAMPLES_DIR}/*.pgm")
if(NOT development)
  message(STATUS "no development images in ${TESTDATA_DIR}/fingerprints: samples only")
endif()
set(images ${development} ${samples})
list(LENGTH images count)
if(count EQUAL 0)
  message(FATAL_ERROR "no images found")
endif()

execute_process(COMMAND "${HOST_TOOL}" quality ${images}
                OUTPUT_FILE "${OUT_LIST}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${HOST_TOOL} quality failed (${status})")
endif()
file(STRINGS "${OUT_LIST}" lines)
list(LENGTH lines scored)
if(NOT scored EQUAL count)
  message(FATAL_ERROR "${count} images but ${scored} scores in ${OUT_LIST}")
endif()

execute_process(COMMAND "${QUALITY_TABLE}" OUTPUT_FILE "${OUT_TABLE}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${QUALITY_TABLE} failed (${status})")
endif()
file(REMOVE_RECURSE "${OUT_TEMPLATES}")
file(MAKE_DIRECTORY "${OUT_TEMPLATES}")
foreach(image IN LISTS images)
  get_filename_component(name "${image}" NAME)
  execute_process(COMMAND "${HOST_TOOL}" extract "${image}" -o "${OUT_TEMPLATES}/${name}.tpl"
                  OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${HOST_TOOL} extract ${image} failed (${status})")
  endif()
endforeach()

message(STATUS "Linux scores and templates of ${count} images in ${OUT_LIST}")
