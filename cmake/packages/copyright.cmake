# Debian's machine-readable copyright file, made from LICENSE: the holder from its copyright line,
# and its terms, each line indented by one space and each blank line a lone full stop.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE terms)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${terms}")
set(holder ${CMAKE_MATCH_1})
string(FIND "${terms}" "Permission" at)
string(SUBSTRING "${terms}" ${at} -1 terms)
string(STRIP "${terms}" terms)
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms " ${terms}")
file(CONFIGURE OUTPUT copyright @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: @PROJECT_NAME@

Files: *
Copyright: @holder@
License: Expat
@terms@
")
