# Linux on 64-bit little-endian MIPS (the n64 ABI), with Debian's g++-mips64el-linux-gnuabi64.
set(CMAKE_SYSTEM_PROCESSOR mips64)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE mips64el)
set(MEDIA_QEMU qemu-mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
