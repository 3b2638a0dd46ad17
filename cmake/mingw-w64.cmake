# Cross-builds taly.exe for 64-bit Windows on Debian with mingw-w64
# (apt-get install g++-mingw-w64-x86-64-posix). The posix flavour of the
# compiler has std::thread and the other C++ threading headers.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TALY_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TALY_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALY_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TALY_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TALY_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# GoogleTest is built from its sources (Debian: libgtest-dev puts them in
# /usr/src/googletest) with the same compiler.
if(NOT TALY_GTEST_SOURCE_DIR AND EXISTS /usr/src/googletest/CMakeLists.txt)
  set(TALY_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
      "GoogleTest sources, built with taly's compiler")
endif()
