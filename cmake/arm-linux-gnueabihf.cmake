# Builds for 32-bit Arm with hardware floating point (Debian's armhf) with Debian's cross compiler
# (g++-arm-linux-gnueabihf); the tests run the programs under qemu-arm-static (qemu-user-static),
# which loads the libraries of a dynamically linked program from the cross compiler's folder.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static -L /usr/arm-linux-gnueabihf)
