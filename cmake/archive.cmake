# Run by CPack once it has made the release archive (CPACK_POST_BUILD_SCRIPTS), before it copies
# the archive out and writes its checksum: makes the archive again from the same staged files, with
# the text for users at the top of its folder as well, so that it is the same whoever builds it
# (cmake/tarball.cmake). cmake/relink-kit.cmake runs next and makes the relink kit beside it, then
# cmake/deb.cmake the Debian package of the same files.
# The install has put beside the text for users the copyright file; where the programs are linked
# statically, that of the whole, the notice of the code of others that they hold, STATIC-LIBRARIES,
# the Debian copyright files of its packages (cmake/notice.py) and the text of the GNU C Library's
# licence, the LGPL 2.1, as glibc-LGPL-2.1. All stand at the top of the folder too.
include(${CMAKE_CURRENT_LIST_DIR}/tarball.cmake)
# CPack has stripped the programs of their symbols; the sections .comment (the compilers'
# versions) and .note go too, as Debian's packaging removes them, so that the archive and the Debian
# package (cmake/deb.cmake) hold the same programs. The programs of the build tree keep them.
set(bin ${CPACK_TEMPORARY_DIRECTORY}/bin)
execute_process(COMMAND ${CPACK_STACKGEN_STRIP} --remove-section=.comment --remove-section=.note
                        ${bin}/stackgen ${bin}/sqsearch
                COMMAND_ERROR_IS_FATAL ANY)
set(doc ${CPACK_TEMPORARY_DIRECTORY}/share/doc/${CPACK_PACKAGE_NAME})
if(CPACK_STACKGEN_STATIC AND NOT CPACK_STACKGEN_NOTICE)
  message(FATAL_ERROR "The programs are linked statically, but the build made no notice of the "
                      "code of others that they hold, which the archive carries: that needs "
                      "Debian's dpkg-query and /usr/share/common-licenses/LGPL-2.1, Python 3, and "
                      "a link by GNU ld, whose maps it reads")
endif()
file(GLOB top_files RELATIVE ${doc} ${doc}/*)
foreach(file IN LISTS top_files)
  file(COPY_FILE ${doc}/${file} ${CPACK_TEMPORARY_DIRECTORY}/${file})
endforeach()
tarball(${CPACK_TEMPORARY_DIRECTORY} ${CPACK_PACKAGE_FILES})
