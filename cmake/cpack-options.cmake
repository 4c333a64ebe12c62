# Read by cpack as it makes a package: every file in it is dated at the change log's newest
# entry, unless the caller has set SOURCE_DATE_EPOCH, which must then be a whole number of
# seconds since 1970.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ENV{SOURCE_DATE_EPOCH} ${CPACK_MEDIA_EPOCH})
elseif(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"$ENV{SOURCE_DATE_EPOCH}\", "
                        "not a whole number of seconds since 1970")
endif()
