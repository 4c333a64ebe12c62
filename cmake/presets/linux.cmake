# Writes linux.json beside this file, which CMakePresets.json includes: the presets of the Linux
# programs cross-built for Debian's architectures, one set for each toolchain file of
# cmake/toolchains/ named after a Linux triplet. Each set is named after Debian's name for the
# architecture, which the toolchain file sets, and described by the file's first line: a
# configure preset (inheriting cross, with the toolchain file), its build, test, package and
# package test presets, and the workflow of all but the test, which the package test runs with
# the rest. Run it after adding a toolchain file or changing one.
#
# With -DCHECK=ON, as the test `presets` runs it, it writes nothing, and fails where linux.json is
# not what it would write, or where the README's table of files does not name exactly these
# architectures and this machine's, amd64, for its Debian packages.
#
# Usage: cmake [-DCHECK=ON] -P cmake/presets/linux.cmake
cmake_minimum_required(VERSION 3.25)
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH cmake)
cmake_path(GET cmake PARENT_PATH source)
file(GLOB toolchains RELATIVE ${cmake}/toolchains ${cmake}/toolchains/*-linux-*.cmake)
set(architectures "")
foreach(kind configure build test package workflow)
    set(${kind} "")
endforeach()
foreach(toolchain IN LISTS toolchains)
    file(STRINGS ${cmake}/toolchains/${toolchain} lines)
    list(GET lines 0 first)
    string(REGEX MATCH "CPACK_DEBIAN_PACKAGE_ARCHITECTURE ([a-z0-9]+)" found "${lines}")
    set(name ${CMAKE_MATCH_1})
    if(NOT name OR NOT first MATCHES "^# (Linux on .*), with Debian's ")
        message(FATAL_ERROR "cmake/toolchains/${toolchain} does not begin with a line \"# Linux on "
                            "PROCESSOR, with Debian's g++-TRIPLET.\", or sets no "
                            "CPACK_DEBIAN_PACKAGE_ARCHITECTURE")
    endif()
    set(title "${CMAKE_MATCH_1}, for Debian's ${name}")
    list(APPEND architectures ${name})
    string(APPEND configure "
    {
      \"name\": \"${name}\",
      \"displayName\": \"${title}\",
      \"inherits\": \"cross\",
      \"toolchainFile\": \"\${sourceDir}/cmake/toolchains/${toolchain}\"
    },")
    string(APPEND build "
    {\"name\": \"${name}\", \"configurePreset\": \"${name}\"},")
    string(APPEND test "
    {\"name\": \"${name}\", \"inherits\": \"program\", \"configurePreset\": \"${name}\"},
    {\"name\": \"${name}-package\", \"inherits\": \"package\", \"configurePreset\": \"${name}\"},")
    string(APPEND package "
    {\"name\": \"${name}\", \"inherits\": \"base\", \"configurePreset\": \"${name}\"},")
    string(APPEND workflow "
    {
      \"name\": \"${name}\",
      \"steps\": [
        {\"type\": \"configure\", \"name\": \"${name}\"},
        {\"type\": \"build\", \"name\": \"${name}\"},
        {\"type\": \"package\", \"name\": \"${name}\"},
        {\"type\": \"test\", \"name\": \"${name}-package\"}
      ]
    },")
endforeach()
foreach(kind configure build test package workflow)
    string(REGEX REPLACE ",$" "\n  " ${kind} "${${kind}}")
endforeach()
set(written "{
  \"version\": 6,
  \"include\": [\"bases.json\"],
  \"configurePresets\": [${configure}],
  \"buildPresets\": [${build}],
  \"testPresets\": [${test}],
  \"packagePresets\": [${package}],
  \"workflowPresets\": [${workflow}]
}
")

set(file ${CMAKE_CURRENT_LIST_DIR}/linux.json)
if(NOT CHECK)
    file(WRITE ${file} "${written}")
    return()
endif()
file(READ ${file} standing)
if(NOT standing STREQUAL written)
    message(FATAL_ERROR "${file} is not what the toolchain files make: run\n"
                        "  cmake -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
list(APPEND architectures amd64)
list(SORT architectures)
list(JOIN architectures ", " listed)
file(STRINGS ${source}/README.md row REGEX "^\\| Debian, ")
if(NOT row MATCHES "\\(${listed}\\) \\| `media_VERSION_ARCH.deb`")
    message(FATAL_ERROR "The README's table of files names, for the Debian packages:\n  ${row}\n"
                        "and not the architectures of the presets:\n  (${listed})")
endif()
