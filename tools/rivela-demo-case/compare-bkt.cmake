# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the demo case and fails when its packed bracket series differs from the one in resources/.
execute_process(COMMAND ${TOOL} --out ${OUT} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "generator failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/BKT/DEMO.bkt ${EXPECTED} RESULT_VARIABLE diff)
if(NOT diff EQUAL 0)
  message(FATAL_ERROR "${EXPECTED} is not the generator's BKT/DEMO.bkt; copy it from a fresh rivela-demo-case --out")
endif()
