include(GoogleTest)
find_package(GTest REQUIRED)

# Where the test peers (PostgreSQL, FTP, HTTP, camera) write how to reach them.
set(VELMORA_PEERS_DIR ${CMAKE_BINARY_DIR}/peers)

# velmora_add_test(NAME SOURCES s... [LIBS l...] [LABELS peer...] [FIXTURES f...] [TIMEOUT s])
# Builds one GoogleTest program and registers it once. Widgets run offscreen; a test that
# needs a peer names its fixture, so CTest starts the peer first and a missing peer fails it.
function(velmora_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;FIXTURES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock velmora_options)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set(env "QT_QPA_PLATFORM=offscreen" "VELMORA_PEERS_DIR=${VELMORA_PEERS_DIR}"
          "VELMORA_BIN_DIR=${CMAKE_BINARY_DIR}/bin" "VELMORA_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
          # Under the sanitizers, the font caches the system's font library never frees
          # are no leak of ours.
          "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
  if(T_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  else()
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  endif()
endfunction()
