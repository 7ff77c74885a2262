# Builds for 64-bit RISC-V (riscv64) with Debian's cross compiler (g++-riscv64-linux-gnu); the
# tests run the programs under qemu-riscv64-static (qemu-user-static). Debian 12 does not release
# for riscv64, so there are no riscv64 packages of its own to build a release on (cmake/cross.cmake):
# the programs are hardened and linked dynamically with the cross toolchain's own libraries, and
# qemu loads them from the cross libraries' folder.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(CMAKE_CXX_COMPILER riscv64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-riscv64-static -L /usr/riscv64-linux-gnu)
