# Linux on 64-bit little-endian POWER, with Debian's g++-powerpc64le-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ppc64el)
set(MEDIA_QEMU qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
