# A GoogleTest package configuration in the shape that Conan 2's CMakeDeps gives one, for CI's
# "variations" job: its targets' folders and libraries hold in the Release configuration alone,
# under $<CONFIG:Release>. It stands for the system's own GoogleTest, whose headers are in a
# folder the compiler searches anyway, so that only the library's link shows the configuration.
find_library(media_gtest_library gtest REQUIRED)
find_package(Threads REQUIRED)
if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest INTERFACE IMPORTED)
    set_property(TARGET GTest::gtest PROPERTY INTERFACE_LINK_LIBRARIES
                 "$<$<CONFIG:Release>:${media_gtest_library};Threads::Threads>")
endif()
set(GTest_FOUND TRUE)
