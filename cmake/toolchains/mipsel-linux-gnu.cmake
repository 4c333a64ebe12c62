# Linux on 32-bit little-endian MIPS (the o32 ABI), with Debian's g++-mipsel-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR mips)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE mipsel)
set(MEDIA_QEMU qemu-mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
