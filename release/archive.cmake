# Run by cpack once it has staged the files (CPACK_EXTERNAL_PACKAGE_SCRIPT): writes the release
# archive NAME.tar.gz and its .sha256 beside the other release files, the same whoever builds it,
# with the texts of share/doc/stackgen/ at the top of its folder as well, and the bill of materials
# NAME.cdx.json of static programs with its .sha256. kit.cmake and deb.cmake run next.
include(${CMAKE_CURRENT_LIST_DIR}/cpack.cmake)
# CPack has stripped the programs' symbols; .comment and .note go too, as Debian's packaging removes
# them, so that the archive and the Debian package hold the same programs.
set(bin ${CPACK_TEMPORARY_DIRECTORY}/bin)
execute_process(COMMAND ${CPACK_STACKGEN_STRIP} ${CPACK_STACKGEN_STRIP_SECTIONS}
                        ${bin}/stackgen ${bin}/sqsearch
                COMMAND_ERROR_IS_FATAL ANY)
set(doc ${CPACK_TEMPORARY_DIRECTORY}/share/doc/${CPACK_PACKAGE_NAME})
file(GLOB top_files RELATIVE ${doc} ${doc}/*)
foreach(file IN LISTS top_files)
  file(COPY_FILE ${doc}/${file} ${CPACK_TEMPORARY_DIRECTORY}/${file})
endforeach()
set(name ${CPACK_PACKAGE_FILE_NAME}.tar.gz)
tarball(${CPACK_TEMPORARY_DIRECTORY} ${CPACK_PACKAGE_DIRECTORY}/${name})
checksum(${CPACK_PACKAGE_DIRECTORY}/${name})
message(STATUS "Release archive: ${CPACK_PACKAGE_DIRECTORY}/${name}")
# The bill of materials, which the archive and the package carry, beside them too.
if(CPACK_STACKGEN_BOM)
  get_filename_component(bom ${CPACK_STACKGEN_BOM} NAME)
  file(COPY_FILE ${doc}/${bom} ${CPACK_PACKAGE_DIRECTORY}/${bom})
  checksum(${CPACK_PACKAGE_DIRECTORY}/${bom})
  message(STATUS "Bill of materials: ${CPACK_PACKAGE_DIRECTORY}/${bom}")
endif()
