# host_bake_assets.cmake: the asset baker for the page's build (Emscripten).
#
# The baker runs during the build, on the build machine, so the page's build makes
# it with the host's C++ compiler and libpng (not with emcc) when it is configured,
# and again whenever tools/bake_assets.cpp changes. It stands in for the native
# build's bake_assets target under the same name.
find_program(HOST_CXX NAMES c++ g++ clang++ NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(HOST_BAKE_ASSETS ${CMAKE_BINARY_DIR}/host/bake_assets)
set(HOST_BAKE_SOURCE ${CMAKE_SOURCE_DIR}/tools/bake_assets.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${HOST_BAKE_SOURCE})
if(NOT EXISTS ${HOST_BAKE_ASSETS} OR ${HOST_BAKE_SOURCE} IS_NEWER_THAN ${HOST_BAKE_ASSETS})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/host)
  message(STATUS "Building the host's bake_assets with ${HOST_CXX}")
  execute_process(
    COMMAND ${HOST_CXX} -std=c++20 -O2 -o ${HOST_BAKE_ASSETS} ${HOST_BAKE_SOURCE} -lpng
    RESULT_VARIABLE HOST_BAKE_RESULT
    ERROR_VARIABLE HOST_BAKE_ERRORS)
  if(NOT HOST_BAKE_RESULT EQUAL 0)
    file(REMOVE ${HOST_BAKE_ASSETS})
    message(FATAL_ERROR "Cannot build the host's bake_assets (it needs a C++ compiler and libpng-dev):\n"
                        "${HOST_BAKE_ERRORS}")
  endif()
endif()
add_executable(bake_assets IMPORTED)
set_target_properties(bake_assets PROPERTIES IMPORTED_LOCATION ${HOST_BAKE_ASSETS})
