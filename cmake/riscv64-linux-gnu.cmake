# Builds for 64-bit RISC-V (riscv64) with Debian's cross compiler (g++-riscv64-linux-gnu); the
# tests run the programs under qemu-riscv64-static (qemu-user-static). As for armhf, the cross C
# library has no start file for static-pie programs (rcrt1.o): the programs are hardened and
# linked dynamically, and qemu loads their libraries from the cross libraries' folder.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(CMAKE_CXX_COMPILER riscv64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-riscv64-static -L /usr/riscv64-linux-gnu)
