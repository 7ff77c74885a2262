# Builds for 32-bit Arm with hardware floating point (Debian's armhf) with Debian's cross compiler
# (g++-arm-linux-gnueabihf); the tests run the programs under qemu-arm-static (qemu-user-static),
# which loads a dynamically linked program's libraries from Debian's armhf cross libraries. That
# C library has no start file for static-pie programs (rcrt1.o), so STATIC cannot go with HARDEN
# here: the programs are hardened and linked dynamically.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static -L /usr/arm-linux-gnueabihf)
