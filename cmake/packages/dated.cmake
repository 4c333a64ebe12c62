# Run by cpack once the install rules have staged the files, before it packs them: every file and
# folder is dated at SOURCE_DATE_EPOCH (checked by cpack-options.cmake), so that rpm, which keeps
# the dates it finds that are not later than that, packs the same dates wherever and whenever the
# files were built.
file(GLOB_RECURSE paths LIST_DIRECTORIES true ${CPACK_TEMPORARY_DIRECTORY}/*)
execute_process(COMMAND touch -h -d @$ENV{SOURCE_DATE_EPOCH} ${paths} COMMAND_ERROR_IS_FATAL ANY)
