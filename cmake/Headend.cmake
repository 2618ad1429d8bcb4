# Build helpers: every library, program and test of the tree is declared
# through these, so a new program is a few lines.
#
# Sources are listed by name, never gathered with a glob: the list says what
# is built, and a new file shows in the change of the folder that builds it.
# (A glob only gathers headers that a custom command depends on.)

# headend_add_library(<name> STATIC|SHARED|MODULE|OBJECT SOURCES ... [LIBS ...]
#                     [PRIVATE_LIBS ...] [INCLUDE_DIR <dir>])
# A library whose headers its users include from <dir>, by default the top of
# the tree ("tralun/opciones.h"). LIBS are public to its users, PRIVATE_LIBS
# are not.
function(headend_add_library name kind)
  cmake_parse_arguments(L "" "INCLUDE_DIR" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT L_INCLUDE_DIR)
    set(L_INCLUDE_DIR "${CMAKE_SOURCE_DIR}")
  endif()
  add_library(${name} ${kind} ${L_SOURCES})
  target_include_directories(${name} PUBLIC "$<BUILD_INTERFACE:${L_INCLUDE_DIR}>")
  target_link_libraries(${name} PUBLIC ${L_LIBS} PRIVATE ${L_PRIVATE_LIBS})
endfunction()

# headend_install_library(<target> NAME <pc name> DESCRIPTION <text>
#                         HEADER_DIR <dir> HEADERS ...)
# Makes <target> one of the system's installed shared libraries: version 0.1
# (soname .0), only what is marked for export visible, the library in
# <libdir>, the headers in <includedir>/<dir> (included as "<dir>/x.h") and a
# pkg-config file <libdir>/pkgconfig/<pc name>.pc.
function(headend_install_library target)
  cmake_parse_arguments(I "" "NAME;DESCRIPTION;HEADER_DIR" "HEADERS" ${ARGN})
  # The seams' shared library (libheadend_sys) is installed beside it and
  # found there ($ORIGIN), also by the linker of a program that uses it.
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    VERSION ${PROJECT_VERSION} SOVERSION 0
    INSTALL_RPATH "\$ORIGIN")
  target_include_directories(${target} PUBLIC "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${I_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${I_HEADER_DIR})

  # The .pc file finds the prefix from its own place, so an installed tree
  # can be moved (and installed with --prefix) without editing it.
  file(RELATIVE_PATH PC_TO_PREFIX "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
  string(REGEX REPLACE "/$" "" PC_TO_PREFIX "${PC_TO_PREFIX}")
  set(PC_NAME ${I_NAME})
  set(PC_DESCRIPTION ${I_DESCRIPTION})
  get_target_property(PC_LIBRARY ${target} OUTPUT_NAME)
  if(NOT PC_LIBRARY)
    set(PC_LIBRARY ${target})
  endif()
  configure_file("${HEADEND_CMAKE_DIR}/library.pc.in" "${CMAKE_CURRENT_BINARY_DIR}/${I_NAME}.pc" @ONLY)
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/${I_NAME}.pc" DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# headend_add_program(<name> SOURCES main.cpp LIBS <core library> ...)
# One installed program: a thin main over the core library the tests link.
function(headend_add_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# Every test carries one label, so a part of the suite can be run alone
# (ctest -L unit):
#   unit     code on its own, with fakes, temp roots and test databases
#   rack     code against the simulated peers (module rack, detector, modem)
#   program  a built program or the installed tree, run as a process
#   bench    the benchmark scripts
#   faultloop-full  a fault loop's whole product (every statement, each
#            way, each length), left out of make test: ctest -L faultloop-full
set(HEADEND_TEST_LABELS unit rack program bench faultloop-full)

function(_headend_check_label label)
  if(NOT label IN_LIST HEADEND_TEST_LABELS)
    message(FATAL_ERROR "test label '${label}' is not one of: ${HEADEND_TEST_LABELS}")
  endif()
endfunction()

# headend_add_test(<name> SOURCES ... LIBS ... [LABEL <label>]
#                  [EMULATED_PARTS <filter> ...]): one GoogleTest
# executable, each of its cases a CTest test (in a cross build, the whole
# executable one test, or with EMULATED_PARTS one test per GoogleTest
# filter, for an executable too long for one emulated run). The label
# defaults to rack for tests linked with the simulated rack, unit otherwise.
function(headend_add_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS;EMULATED_PARTS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
    foreach(lib IN LISTS T_LIBS)
      if(lib MATCHES "^headend_rack")
        set(T_LABEL rack)
      endif()
    endforeach()
  endif()
  _headend_check_label(${T_LABEL})
  # A program's test cases start processes and wait for them: they run
  # first, so that a parallel run does not end on them alone.
  set(cost 0)
  if(T_LABEL STREQUAL "program")
    set(cost 10)
  endif()
  add_executable(${name} ${T_SOURCES})
  # The test sources of one executable are compiled together (a unity build):
  # GoogleTest's headers and the templates they instantiate are compiled
  # once per executable rather than once per file. File-local names
  # therefore differ between the test files of one executable.
  # (GCC takes a test fixture in a file's anonymous namespace, included so,
  # for one declared in a header; in a test file it is where it belongs.)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 10)
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  target_link_libraries(${name} PRIVATE ${T_LIBS} headend_testsupport GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # Flags for the tests' own code only (the plain build optimises it less
  # than the code under test).
  target_compile_options(${name} PRIVATE ${HEADEND_TEST_CXX_FLAGS})
  target_compile_definitions(${name} PRIVATE
    HEADEND_SCHEMA_DIR="${HEADEND_SCHEMA_DIR}"
    HEADEND_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    HEADEND_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(CMAKE_CROSSCOMPILING)
    # Under the emulator a process costs seconds to start (the loader, the
    # sanitizer runtime, the libraries, all emulated): the executable is one
    # CTest test that runs all its cases in one process, and listing the
    # cases at build time would cost one more emulated start. Its output
    # names each failed case. The larger executables start first.
    list(LENGTH T_SOURCES n)
    math(EXPR cost "${cost} + ${n}")
    if(T_EMULATED_PARTS)
      set(i 0)
      foreach(filtro IN LISTS T_EMULATED_PARTS)
        math(EXPR i "${i} + 1")
        add_test(NAME ${name}_${i} COMMAND ${name} --gtest_filter=${filtro})
        set_tests_properties(${name}_${i} PROPERTIES TIMEOUT 1800 LABELS ${T_LABEL} COST ${cost} RESOURCE_GROUPS cpus:1)
      endforeach()
    else()
      add_test(NAME ${name} COMMAND ${name})
      set_tests_properties(${name} PROPERTIES TIMEOUT 1800 LABELS ${T_LABEL} COST ${cost} RESOURCE_GROUPS cpus:1)
    endif()
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
      PROPERTIES TIMEOUT 300 LABELS ${T_LABEL} COST ${cost} RESOURCE_GROUPS cpus:1)
  endif()
endfunction()

# headend_add_command_test(<name> LABEL <label> COMMAND ... [TIMEOUT s]
#                          [COST n] [WAITS]): a test that is a command (a
# script, a fuzz run); exit status 77 skips it. COST (default 20) orders a
# parallel run without timings of an earlier one: the costliest start first,
# so the long ones do not run alone at its end.
#
# Every test takes one of the "cpus" slots of a run given a resources file
# (make test runs as many at once as there are jobs, plus one), except a
# test marked WAITS: one that spends its time waiting for the programs' own
# cycles, which runs beside them.
function(headend_add_command_test name)
  cmake_parse_arguments(C "WAITS" "LABEL;TIMEOUT;COST" "COMMAND" ${ARGN})
  _headend_check_label(${C_LABEL})
  if(NOT C_TIMEOUT)
    set(C_TIMEOUT 300)
  endif()
  if(NOT C_COST)
    set(C_COST 20)
  endif()
  add_test(NAME ${name} COMMAND ${C_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS ${C_LABEL} TIMEOUT ${C_TIMEOUT} SKIP_RETURN_CODE 77
                       COST ${C_COST})
  if(NOT C_WAITS)
    set_tests_properties(${name} PROPERTIES RESOURCE_GROUPS cpus:1)
  endif()
endfunction()

# headend_add_fuzz(<name> SOURCES <harness> ... FROM <targets> ... [MAX_LEN n]
#                  [CORPUS <folder>] [LINK <flags> ...]):
# a libFuzzer target, built by clang with its own command apart from the g++
# build, from the given sources (relative to this folder, or absolute) and
# the sources of the given targets, linked with the given flags (such as
# -lsqlite3 for the database layer); the test of the same name runs it for
# five seconds on inputs of up to n bytes (2048), starting from a copy of the
# seed inputs in the corpus folder when one is given. A crash or a time-out
# exits 1 (libFuzzer's own 77 would read as "skipped"). Without clang the test
# is skipped. Host only: a cross build (the board's) leaves the fuzz targets
# to the host build. With HEADEND_FUZZ off there are none: their command is
# the same in every build, so one build of a machine (make test's) is enough.
# Every target is listed in <build>/fuzz-targets.txt as
# "<name> <binary> <max len> <corpus or ->", for bench/fuzz-all.sh.
file(WRITE "${CMAKE_BINARY_DIR}/fuzz-targets.txt" "")
find_program(HEADEND_CLANGXX NAMES clang++ clang++-14)
function(headend_add_fuzz name)
  if(CMAKE_CROSSCOMPILING OR NOT HEADEND_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "MAX_LEN;CORPUS" "SOURCES;FROM;LINK" ${ARGN})
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 2048)
  endif()
  # In a folder of its own: Ninja names the target's own output after the
  # target.
  set(bin "${CMAKE_CURRENT_BINARY_DIR}/fuzz/${name}")
  set(corpus "-")
  if(F_CORPUS)
    get_filename_component(corpus "${F_CORPUS}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  if(NOT HEADEND_CLANGXX)
    headend_add_command_test(${name} LABEL unit
      COMMAND sh -c "echo 'clang++ not found: fuzz target skipped'; exit 77")
    return()
  endif()
  set(sources)
  foreach(f IN LISTS F_SOURCES)
    get_filename_component(f "${f}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND sources "${f}")
  endforeach()
  foreach(t IN LISTS F_FROM)
    get_target_property(src ${t} SOURCES)
    get_target_property(dir ${t} SOURCE_DIR)
    foreach(f IN LISTS src)
      get_filename_component(f "${f}" ABSOLUTE BASE_DIR "${dir}")
      list(APPEND sources "${f}")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES sources)
  # Each source is compiled once for all the fuzz targets that use it (the
  # seams' sources are in most of them), into <build>/fuzz-objects, by a
  # target of its own that the fuzz targets depend on; then each fuzz target
  # is linked from its objects. The include paths are the tree's and libs/
  # (whose libraries' headers are included as "<library>/<header>").
  set(objects)
  set(object_targets)
  foreach(f IN LISTS sources)
    if(NOT f MATCHES "\\.(cpp|cc|c)$")
      continue()
    endif()
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${f}")
    set(obj "${CMAKE_BINARY_DIR}/fuzz-objects/${rel}.o")
    get_property(owner GLOBAL PROPERTY "HEADEND_FUZZ_OBJECT ${rel}")
    if(NOT owner)
      string(MAKE_C_IDENTIFIER "fuzz_object_${rel}" owner)
      get_filename_component(objdir "${obj}" DIRECTORY)
      add_custom_command(OUTPUT "${obj}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${objdir}"
        COMMAND "${HEADEND_CLANGXX}" -std=c++17 -g1 -O1 -fsanitize=fuzzer-no-link,address,undefined
                -fno-sanitize-recover=undefined "-I${CMAKE_SOURCE_DIR}" "-I${CMAKE_SOURCE_DIR}/libs" -MD -MF "${obj}.d" -c "${f}" -o "${obj}"
        DEPENDS "${f}"
        DEPFILE "${obj}.d"
        COMMENT "Compiling ${rel} for the fuzz targets with clang"
        VERBATIM)
      add_custom_target(${owner} DEPENDS "${obj}")
      set_property(GLOBAL PROPERTY "HEADEND_FUZZ_OBJECT ${rel}" ${owner})
    endif()
    list(APPEND objects "${obj}")
    list(APPEND object_targets ${owner})
  endforeach()
  add_custom_command(OUTPUT "${bin}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/fuzz"
    COMMAND "${HEADEND_CLANGXX}" -fsanitize=fuzzer,address,undefined ${objects} ${F_LINK} -o "${bin}"
    DEPENDS ${objects}
    COMMENT "Linking the fuzz target ${name} with clang"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${bin}")
  add_dependencies(${name} ${object_targets})
  file(APPEND "${CMAKE_BINARY_DIR}/fuzz-targets.txt" "${name} ${bin} ${F_MAX_LEN} ${corpus}\n")
  set(options -max_total_time=5 -max_len=${F_MAX_LEN} -timeout=10 -error_exitcode=1 -timeout_exitcode=1
              "-artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/")
  if(F_CORPUS)
    # A copy: the run adds the inputs it finds to its first corpus folder.
    set(copy "${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus")
    headend_add_command_test(${name} LABEL unit TIMEOUT 120
      COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" && cp \"$2\"/* \"$1\"/ && shift 2 && exec \"$@\""
              fuzz "${copy}" "${corpus}" "${bin}" ${options} "${copy}")
  else()
    headend_add_command_test(${name} LABEL unit TIMEOUT 120 COMMAND "${bin}" ${options})
  endif()
endfunction()
