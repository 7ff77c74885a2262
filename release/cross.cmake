# The toolchain file of a cross build, for the processor whose Debian cross compiler is
# STACKGEN_TRIPLET-g++, its programs run by the tests under qemu-STACKGEN_QEMU-static. A release
# build, which names the processor's Debian architecture (STACKGEN_DEBIAN_ARCH), is made on the
# processor's own Debian packages (release/sysroot.cmake); another links dynamically with the
# cross toolchain's own libraries, from which qemu loads them.
foreach(variable STACKGEN_TRIPLET STACKGEN_PROCESSOR STACKGEN_QEMU)
  if(NOT ${variable})
    message(FATAL_ERROR "release/cross.cmake needs ${variable}, which the presets give")
  endif()
endforeach()
# The checks that configuring compiles read this file again, with these.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES STACKGEN_TRIPLET STACKGEN_PROCESSOR STACKGEN_QEMU
     STACKGEN_DEBIAN_ARCH)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${STACKGEN_PROCESSOR})
set(CMAKE_CXX_COMPILER ${STACKGEN_TRIPLET}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${STACKGEN_QEMU}-static)
if(NOT STACKGEN_DEBIAN_ARCH)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -L /usr/${STACKGEN_TRIPLET})
endif()
