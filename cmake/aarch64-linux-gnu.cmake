# Cross-builds for Linux on 64-bit ARM with Debian's g++-aarch64-linux-gnu, packaged for Debian's
# arm64. The programs run here under qemu-user, which finds their shared libraries in Debian's
# cross root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${CMAKE_FIND_ROOT_PATH})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
