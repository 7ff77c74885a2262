# Run by cpack once it has made the archive (CPACK_POST_BUILD_SCRIPTS), before it copies it out and
# writes its checksum: makes the archive again from the staged files, the same whoever builds it,
# with the texts of share/doc/stackgen/ at the top of its folder as well. kit.cmake and deb.cmake
# run next.
include(${CMAKE_CURRENT_LIST_DIR}/cpack.cmake)
# CPack has stripped the programs' symbols; .comment and .note go too, as Debian's packaging removes
# them, so that the archive and the Debian package hold the same programs.
set(bin ${CPACK_TEMPORARY_DIRECTORY}/bin)
execute_process(COMMAND ${CPACK_STACKGEN_STRIP} --remove-section=.comment --remove-section=.note
                        ${bin}/stackgen ${bin}/sqsearch
                COMMAND_ERROR_IS_FATAL ANY)
set(doc ${CPACK_TEMPORARY_DIRECTORY}/share/doc/${CPACK_PACKAGE_NAME})
file(GLOB top_files RELATIVE ${doc} ${doc}/*)
foreach(file IN LISTS top_files)
  file(COPY_FILE ${doc}/${file} ${CPACK_TEMPORARY_DIRECTORY}/${file})
endforeach()
tarball(${CPACK_TEMPORARY_DIRECTORY} ${CPACK_PACKAGE_FILES})
