# Linux on 32-bit ARM (ARMv5TE, soft float), with Debian's g++-arm-linux-gnueabi.
set(CMAKE_SYSTEM_PROCESSOR armv5tel)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armel)
set(MEDIA_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
