# With MEDIA_HARDENED, which the presets that package for Linux set, the program is hardened as
# Debian's dpkg-buildflags (with hardening=+all) and Fedora's packaging guidelines harden a
# package's programs: the stack protected, with probes against a clash of the stack and the heap
# and the processor's protection of control flow (x86's IBT and shadow stacks; 64-bit ARM's
# branch targets and signed return addresses, as Debian 13 gives them); the C library's
# fortified functions at their strictest level; no format string that is not a literal; a
# position-independent program; and its relocations read-only once it has started, bound at the
# start. A flag that the compiler does not take for the processor is left out. A static program
# is not position-independent: -static-pie relocates the whole C++ library as each run starts,
# which here made a run about a tenth slower, beyond the static program's goal of 1.1 times the
# time of a static C one. A distribution's own build gives its own flags instead.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)
foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection
             -mbranch-protection=standard)
    string(MAKE_C_IDENTIFIER "media_takes${flag}" takes)
    check_cxx_compiler_flag(${flag} ${takes})
    if(${takes})
        target_compile_options(media PRIVATE ${flag})
    endif()
endforeach()
target_compile_options(media PRIVATE -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3 -Wformat
                                     -Werror=format-security)
if(NOT MEDIA_STATIC)
    set_target_properties(media PROPERTIES POSITION_INDEPENDENT_CODE ON)
    check_pie_supported()
endif()
if(CMAKE_SYSTEM_NAME STREQUAL Linux)
    target_link_options(media PRIVATE -Wl,-z,relro -Wl,-z,now)
endif()
