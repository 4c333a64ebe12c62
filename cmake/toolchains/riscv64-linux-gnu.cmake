# Linux on 64-bit RISC-V, with Debian's g++-riscv64-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE riscv64)
set(MEDIA_QEMU qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
