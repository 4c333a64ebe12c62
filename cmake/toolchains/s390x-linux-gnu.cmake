# Linux on IBM Z (64-bit, big-endian), with Debian's g++-s390x-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE s390x)
set(MEDIA_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
