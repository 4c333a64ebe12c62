# The change log, which is in Debian's format, read once for every use. Its newest entry names the
# release: its version (media_version), who made it (media_maintainer), and when, as the manual
# page's date (media_date, YYYY-MM-DD) and in seconds since 1970 (media_epoch), at which cpack
# dates every file it packs. It is read before project(), so that the version is written there
# alone. The whole log, in rpm's format, is media_rpm_changelog.
file(READ ${CMAKE_CURRENT_LIST_DIR}/../../changelog log)
string(REPLACE ";" "\\;" lines "${log}")
string(REPLACE "\n" ";" lines "${lines}")
set(media_rpm_changelog "")
foreach(line IN LISTS lines)
    if(line MATCHES "^media \\(([^)]+)\\)")
        set(version ${CMAKE_MATCH_1})
        set(entry "")
    elseif(line MATCHES "^  \\* (.*)")
        string(APPEND entry "- ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^    (.*)")
        string(APPEND entry "  ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^ -- (.+>)  (...), 0?([0-9]+) (...) ([0-9]+) ")
        string(APPEND media_rpm_changelog "* ${CMAKE_MATCH_2} ${CMAKE_MATCH_4} ${CMAKE_MATCH_3} "
                  "${CMAKE_MATCH_5} ${CMAKE_MATCH_1} - ${version}-1\n${entry}\n")
    endif()
endforeach()
if(NOT log MATCHES "^media \\(([0-9.]+)\\) ")
    message(FATAL_ERROR "changelog: the newest entry must start with \"media (VERSION) \"")
endif()
set(media_version ${CMAKE_MATCH_1})
string(FIND "${log}" "\n -- " at)
string(SUBSTRING "${log}" ${at} -1 trailer)
set(date "([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ([0-9]+):([0-9]+):([0-9]+) ")
string(APPEND date "([+-])([0-9][0-9])([0-9][0-9])")
if(NOT trailer MATCHES "^\n -- [^\n]+>  [A-Z][a-z][a-z], ${date}\n")
    message(FATAL_ERROR "changelog: the newest entry must end with a line "
                        "\" -- NAME <ADDRESS>  Day, DD Mon YYYY HH:MM:SS +ZZZZ\"")
endif()
string(REGEX MATCH "^\n -- ([^\n]+>)" _ "${trailer}")
set(media_maintainer ${CMAKE_MATCH_1})
string(REGEX MATCH "${date}" _ "${trailer}")
foreach(field day name year hour minute second sign zone_hours zone_minutes)
    math(EXPR n "${n} + 1")
    set(${field} ${CMAKE_MATCH_${n}})
endforeach()
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${name} month)
if(month EQUAL -1)
    message(FATAL_ERROR "changelog: ${name} is not the name of a month")
endif()
math(EXPR media_date "${year} * 10000 + (${month} + 1) * 100 + ${day}")
string(REGEX REPLACE "(....)(..)(..)" "\\1-\\2-\\3" media_date ${media_date})

# Days since 1970-01-01 in the Gregorian calendar, counting years from 1 March so that a leap
# day is the last day of its year; then the time of day, less the zone's offset from UTC.
if(month LESS 2)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 10")
else()
    math(EXPR month "${month} - 2")
endif()
math(EXPR days "${year} * 365 + ${year} / 4 - ${year} / 100 + ${year} / 400
                + (153 * ${month} + 2) / 5 + ${day} - 1 - 719468")
math(EXPR media_epoch "${days} * 86400 + ${hour} * 3600 + ${minute} * 60 + ${second}
                       ${sign}(-1) * (${zone_hours} * 3600 + ${zone_minutes} * 60)")
