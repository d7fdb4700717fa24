# Build helpers shared by every subsystem folder.

# The vector kernels are x86-64 code; every other architecture builds the portable level
# alone (src/base/SimdLevel.hpp makes the same choice for the dispatchers).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(ZOK_X86_KERNELS ON)
  set(ZOK_KERNEL_LEVELS Portable Avx2 Avx512 Avx512Ifma)
else()
  set(ZOK_X86_KERNELS OFF)
  set(ZOK_KERNEL_LEVELS Portable)
  # aarch64's baseline has fused multiply-add, and GCC would fuse a * b + c into one rounding
  # where x86-64's baseline rounds twice. Unfused, the floating-point results (the encoder's
  # rounding, the Gaussian sampler, the decoded floats) are x86-64's bit for bit.
  add_compile_options(-ffp-contract=off)
endif()

#
# zok_subsystem(<name> SOURCES ... [DEPS <subsystem> ...] [LIBS <target> ...])
#   Compiles the sources once into an object library (zok_<name>_obj) whose
#   objects go into libZOK.so, and a static library zok_<name> with the same
#   objects for tests and benchmarks, which need the hidden internals.
#   DEPS names other subsystems, LIBS external link targets.
function(zok_subsystem name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LIBS" ${ARGN})
  add_library(zok_${name}_obj OBJECT ${ARG_SOURCES})
  target_include_directories(zok_${name}_obj PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>)
  target_compile_definitions(zok_${name}_obj PRIVATE ZOK_BUILDING_LIBRARY)
  target_compile_options(zok_${name}_obj PRIVATE ${ZOK_WARNING_FLAGS})
  set(dep_targets "")
  foreach(dep IN LISTS ARG_DEPS)
    list(APPEND dep_targets zok_${dep})
  endforeach()
  # Usage requirements (include paths, generated headers) of the dependencies.
  foreach(dep IN LISTS dep_targets ARG_LIBS)
    target_link_libraries(zok_${name}_obj PUBLIC ${dep})
  endforeach()
  add_library(zok_${name} STATIC $<TARGET_OBJECTS:zok_${name}_obj>)
  target_link_libraries(zok_${name} PUBLIC zok_${name}_obj ${dep_targets} ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY ZOK_SUBSYSTEMS ${name})
  set_property(GLOBAL APPEND PROPERTY ZOK_EXTERNAL_LIBS ${ARG_LIBS})
endfunction()

# zok_test(<name> [EVERY_LEVEL] SOURCES ... LIBS ...): one GoogleTest executable, one ctest
# entry; with EVERY_LEVEL, one entry per kernel level of the architecture instead
# (<name>_<level>), each running the whole executable at that level (skipped where the CPU lacks it).
function(zok_test name)
  cmake_parse_arguments(ARG "EVERY_LEVEL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_EVERY_LEVEL)
    set(main zok_test_kernel_level_main)
  else()
    set(main GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest ${main})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(NOT ARG_EVERY_LEVEL)
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    return()
  endif()
  foreach(level IN LISTS ZOK_KERNEL_LEVELS)
    add_test(NAME ${name}_${level} COMMAND ${name} --kernel-level=${level}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name}_${level} PROPERTIES SKIP_RETURN_CODE 77)
  endforeach()
endfunction()

# zok_bench(<name> SOURCES ... LIBS ...): one Google Benchmark executable, whose main takes
# --kernel-level=portable|avx2|avx512|avx512ifma (bench/core/KernelLevelMain.cpp).
function(zok_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark zok_bench_kernel_level_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
endfunction()

# zok_avx512_sources(<subsystem> <file> ... [EXTRA <option> ...]): adds the files to the
# subsystem on x86-64 only, compiled for the AVX-512 subset every vector kernel may use
# (F, DQ, VL, BW); they run only after the run-time CPU check. GCC 12 reports the
# intrinsics' deliberately undefined vectors as maybe-uninitialized, so that warning is off
# for these files (clang has no such warning).
function(zok_avx512_sources subsystem)
  cmake_parse_arguments(ARG "" "" "EXTRA" ${ARGN})
  if(NOT ZOK_X86_KERNELS)
    return()
  endif()
  set(options -mavx512f -mavx512dq -mavx512vl -mavx512bw)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND options -Wno-maybe-uninitialized)
  endif()
  target_sources(zok_${subsystem}_obj PRIVATE ${ARG_UNPARSED_ARGUMENTS})
  set_source_files_properties(${ARG_UNPARSED_ARGUMENTS} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTIES
    COMPILE_OPTIONS "${options};${ARG_EXTRA}")
endfunction()

# zok_avx2_sources(<subsystem> <file> ...): adds the files to the subsystem on x86-64 only,
# compiled for AVX2 with FMA; they run only after the run-time CPU check.
function(zok_avx2_sources subsystem)
  if(NOT ZOK_X86_KERNELS)
    return()
  endif()
  target_sources(zok_${subsystem}_obj PRIVATE ${ARGN})
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTIES
    COMPILE_OPTIONS "-mavx2;-mfma")
endfunction()
