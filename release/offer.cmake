# Run by cpack after deb.cmake, where the programs are static: writes the written offer of the
# relink kit and of glibc's source, NAME-VERSION-Linux-PROCESSOR-offer.txt (offer.in), beside the
# release files, filled in for this release: its date of issue, the day of the release's time;
# the SHA-256 of each release file that it covers, the archive, the Debian package and the kit;
# and that of each file of glibc's source package, as apt's Sources index gives them. It is not a
# release file: a publisher who needs it completes it and gives it with every copy
# (PUBLISHING.md). buildinfo.cmake, after it, records its sum.
if(NOT CPACK_STACKGEN_NOTICE)
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/cpack.cmake)
set(dir ${CPACK_PACKAGE_DIRECTORY})
set(offer ${dir}/${CPACK_PACKAGE_FILE_NAME}-offer.txt)
# That of an earlier run goes first, so that none is left where a step below fails.
file(REMOVE ${offer})
include(${CPACK_STACKGEN_BUILD_DIR}/static-libraries-fields.cmake)

# The day of SOURCE_DATE_EPOCH, which cpack.cmake sets, in UTC: string(TIMESTAMP) takes that time
# where it is set.
string(TIMESTAMP date "%Y-%m-%d" UTC)

# listed(VARIABLE NAME SUM [NAME SUM...]): the lines of each file's name and, below it, its SHA-256.
function(listed variable)
  set(text "")
  while(ARGN)
    list(POP_FRONT ARGN name sum)
    string(APPEND text "      ${name}\n        ${sum}\n")
  endwhile()
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()
# The release files, as their names and sums.
set(files ${dir}/${CPACK_PACKAGE_FILE_NAME}.tar.gz)
if(CPACK_STACKGEN_DEB_ARCH)
  list(APPEND files
       ${dir}/${CPACK_PACKAGE_NAME}_${CPACK_PACKAGE_VERSION}_${CPACK_STACKGEN_DEB_ARCH}.deb)
endif()
list(APPEND files ${dir}/${CPACK_STACKGEN_KIT}.tar.gz)
set(sums "")
foreach(file IN LISTS files)
  file(SHA256 ${file} sum)
  get_filename_component(name ${file} NAME)
  list(APPEND sums ${name} ${sum})
endforeach()
list(POP_BACK sums kit_sum kit_name)
listed(release_files ${sums})
listed(kit_file ${kit_name} ${kit_sum})

# glibc's source files, from the source entries (deb-src) of apt's sources: each as
# 'URI' NAME SIZE SHA256:SUM, the .dsc file and the archives that it names.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C
                        apt-get source --print-uris glibc=${glibc_version}
                OUTPUT_VARIABLE uris ERROR_VARIABLE why RESULT_VARIABLE failed)
string(REGEX MATCHALL "\n'[^'\n]+' [^ \n]+ [0-9]+ SHA256:[0-9a-f]+" entries "\n${uris}")
if(failed OR NOT entries MATCHES "[.]dsc ")
  string(REGEX REPLACE "\n.*" "" why "${why}")
  message(FATAL_ERROR "apt knows no source package glibc ${glibc_version} (apt-get source: "
                      "${why}), whose files' SHA-256 the written offer gives: add to apt's "
                      "sources a deb-src entry of each suite of its deb entries, run apt-get "
                      "update as root, and cpack again. No offer is written.")
endif()
set(sums "")
foreach(entry IN LISTS entries)
  string(REGEX MATCH "' ([^ ]+) [0-9]+ SHA256:([0-9a-f]+)$" _ "${entry}")
  list(APPEND sums ${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()
listed(source_files ${sums})

set(processor ${CPACK_STACKGEN_PROCESSOR})
# The .dsc file's name holds the version without its epoch.
string(REGEX REPLACE "^[0-9]+:" "" glibc_dsc_version "${glibc_version}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/offer.in ${offer} @ONLY)
message(STATUS "Written offer, for a publisher to complete: ${offer}")
