# Builds for IBM Z (s390x), a big-endian processor, with Debian's cross compiler
# (g++-s390x-linux-gnu); the tests run the programs under qemu-s390x-static (qemu-user-static).
# As for armhf, the cross C library has no start file for static-pie programs (rcrt1.o): the
# programs are hardened and linked dynamically, and qemu loads their libraries from the cross
# libraries' folder.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x-static -L /usr/s390x-linux-gnu)
