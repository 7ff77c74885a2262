# The toolchain file of every release processor but the build machine's: builds for the processor
# of cmake/processors.txt whose GNU triplet STACKGEN_TRIPLET names (the presets release-NAME set
# it) with Debian's cross compiler, TRIPLET-g++, and runs the tests' programs under its qemu-user
# emulator. The compiler's own copies of the C library, its headers and GCC's runtime stay at the
# versions that it was built with; the build takes those of the processor's own Debian packages
# instead (cmake/debian-root.cmake).
if(NOT STACKGEN_TRIPLET)
  message(FATAL_ERROR "cmake/cross.cmake needs -DSTACKGEN_TRIPLET=TRIPLET, a triplet of "
                      "cmake/processors.txt")
endif()
# The checks that configuring compiles read this file again, with the triplet.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES STACKGEN_TRIPLET)
include(${CMAKE_CURRENT_LIST_DIR}/processors.cmake)
processor(triplet ${STACKGEN_TRIPLET})
if(NOT processor_debian)
  message(FATAL_ERROR "No row of cmake/processors.txt has the triplet ${STACKGEN_TRIPLET}")
endif()
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${processor_name})
set(CMAKE_CXX_COMPILER ${STACKGEN_TRIPLET}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${processor_qemu}-static)
