# sb_module(NAME DIR [DEPS ...] [TESTDEPS ...])
# Builds DIR/*.cc into the static library NAME (an interface library while the
# folder has no sources) and tests/<DIR without src/>/*.cc into the test binary
# test_NAME, registered with CTest. Test binaries link only their module, its
# dependencies and TESTDEPS, so one module's tests build without the others.
set(SB_ALL_MODULES "" CACHE INTERNAL "")
function(sb_module name dir)
  cmake_parse_arguments(M "" "" "DEPS;TESTDEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cc)
  if(srcs)
    set(scope PUBLIC)
    add_library(${name} STATIC ${srcs})
  else()
    set(scope INTERFACE)
    add_library(${name} INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}
                             ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} ${scope} ${M_DEPS} Threads::Threads)
  set(SB_ALL_MODULES ${SB_ALL_MODULES} ${name} CACHE INTERNAL "")

  string(REGEX REPLACE "^src/" "" tdir ${dir})
  file(GLOB tsrcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${tdir}/*.cc)
  if(tsrcs)
    add_executable(test_${name} ${tsrcs})
    target_link_libraries(test_${name} PRIVATE ${name} ${M_TESTDEPS}
                          GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR})
    add_test(NAME ${name} COMMAND test_${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES TIMEOUT 900)
  endif()
endfunction()

# sb_support(NAME DIR [DEPS ...]): a static library of test helpers.
function(sb_support name dir)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cc)
  if(NOT srcs)
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cc)
  endif()
  add_library(${name} STATIC EXCLUDE_FROM_ALL ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${M_DEPS} GTest::gtest GTest::gmock)
endfunction()
