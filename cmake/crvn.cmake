# crvn_library(<folder> [DEPS ...]): one static library per source folder, built from every .cpp in it.
function(crvn_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/crvn_${folder}_empty.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// no sources yet\n")
    endif()
    set(srcs ${stub})
  endif()
  add_library(crvn_${folder} STATIC ${srcs})
  target_include_directories(crvn_${folder} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(crvn_${folder} PUBLIC ${ARG_DEPS} Threads::Threads)
endfunction()

# crvn_tests(<folder> [DEPS ...]): one GoogleTest program per test folder.
function(crvn_tests folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${folder} ${srcs})
  target_link_libraries(test_${folder} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(test_${folder} PRIVATE
    CRVN_SOURCE_DIR="${PROJECT_SOURCE_DIR}" CRVN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(test_${folder} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES TIMEOUT 300)
endfunction()
