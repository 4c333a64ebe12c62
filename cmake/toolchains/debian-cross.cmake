# The part of a toolchain file that Debian's cross compilers share. The toolchain file is named
# after the compiler's triplet, as Debian names its packages (g++-TRIPLET), and sets, before it
# includes this file, the processor as CMake names it, Debian's name for its architecture, and
# the qemu-user program that runs its programs here. They find their shared libraries in Debian's
# cross root for the triplet.
cmake_path(GET CMAKE_PARENT_LIST_FILE STEM LAST_ONLY triplet)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_CROSSCOMPILING_EMULATOR ${MEDIA_QEMU} -L ${CMAKE_FIND_ROOT_PATH})
