# Each instruction-set target's kernel object (stats/sweep_target_<id>.cpp) must define exactly its
# two entries, sweep_<id>::sweepVoxelRange and sweep_<id>::scoreVoxelRange: any other external
# symbol, such as an inline function compiled with AVX2, could be picked by the linker for code
# that runs on every processor.
# Run as: cmake -DNM=<nm> -DOBJECTS=<objects joined by |> -P check_target_exports.cmake
cmake_minimum_required(VERSION 3.20)
string(REPLACE "|" ";" objects "${OBJECTS}")
set(checked "")
foreach(object IN LISTS objects)
  if(NOT object MATCHES "sweep_target_([a-z0-9]+)\\.cpp\\.(o|obj)$")
    continue()
  endif()
  set(id ${CMAKE_MATCH_1})
  execute_process(COMMAND ${NM} -g --defined-only -C ${object}
    OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${object}: ${errors}")
  endif()
  string(REGEX REPLACE "\n$" "" listing "${listing}")
  string(REPLACE "\n" ";" symbols "${listing}")
  list(LENGTH symbols count)
  if(NOT count EQUAL 2 OR NOT listing MATCHES " T sweep_${id}::sweepVoxelRange\\(" OR
     NOT listing MATCHES " T sweep_${id}::scoreVoxelRange\\(")
    message(FATAL_ERROR
      "${object} must define only sweep_${id}::sweepVoxelRange and sweep_${id}::scoreVoxelRange; it defines:\n${listing}")
  endif()
  list(APPEND checked ${id})
endforeach()
# The AVX2 object is the one that matters; a build where it went missing checks nothing.
if(NOT "avx2" IN_LIST checked OR NOT "sse2" IN_LIST checked)
  message(FATAL_ERROR "no kernel objects of the SSE2 and AVX2 targets among: ${OBJECTS}")
endif()
message(STATUS "one entry each: ${checked}")
