# With MEDIA_HARDENED, which the presets that package for Linux set, the program is hardened as
# Debian's dpkg-buildflags (with hardening=+all) and Fedora's packaging guidelines harden a
# package's programs: the stack protected, with probes against a clash of the stack and the heap
# and, on x86, the processor's protection of control flow; the C library's fortified functions at
# their strictest level; no format string that is not a literal; a position-independent program,
# static too where the tool chain can make one (-static-pie); and its relocations read-only once
# it has started, bound at the start. A flag that the compiler does not take for the processor
# is left out. A distribution's own build gives its own flags instead.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)
foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "media_takes${flag}" takes)
    check_cxx_compiler_flag(${flag} ${takes})
    if(${takes})
        target_compile_options(media PRIVATE ${flag})
    endif()
endforeach()
target_compile_options(media PRIVATE -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3 -Wformat
                                     -Werror=format-security)
set_target_properties(media PROPERTIES POSITION_INDEPENDENT_CODE ON)
if(MEDIA_STATIC)
    check_linker_flag(CXX -static-pie media_takes_static_pie)
    if(media_takes_static_pie)
        target_link_options(media PRIVATE -static-pie)
    else()
        target_link_options(media PRIVATE -static)
    endif()
else()
    check_pie_supported()
endif()
if(CMAKE_SYSTEM_NAME STREQUAL Linux)
    target_link_options(media PRIVATE -Wl,-z,relro -Wl,-z,now)
endif()
