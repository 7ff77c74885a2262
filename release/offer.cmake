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
set(offer ${dir}/${CPACK_STACKGEN_OFFER})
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
# The release files that hold the programs, and the kit, as their names and sums.
set(sums "")
foreach(name ${CPACK_PACKAGE_FILE_NAME}.tar.gz ${CPACK_STACKGEN_DEB})
  file(SHA256 ${dir}/${name} sum)
  list(APPEND sums ${name} ${sum})
endforeach()
listed(release_files ${sums})
file(SHA256 ${dir}/${CPACK_STACKGEN_KIT}.tar.gz sum)
listed(kit_file ${CPACK_STACKGEN_KIT}.tar.gz ${sum})

# glibc's source files, as cpack.cmake read them from apt before any release file was written.
listed(source_files ${glibc_source_sums})

set(processor ${CPACK_STACKGEN_PROCESSOR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/offer.in ${offer} @ONLY)
message(STATUS "Written offer, for a publisher to complete: ${offer}")
