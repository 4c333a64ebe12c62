# Linux on 32-bit x86 (i686 and up, without SSE2), with Debian's g++-i686-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
set(MEDIA_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
