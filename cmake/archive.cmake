# Run by CPack once it has made the release archive (CPACK_POST_BUILD_SCRIPTS), before it copies
# the archive out and writes its checksum: makes the archive again from the same staged files, with
# the text for users at the top of its folder as well, so that it is the same whoever builds it.
# cmake/deb.cmake runs next and makes the Debian package of the same files.
# Where the programs are linked statically, the top of the folder holds too the notice of the
# libraries that they carry, STATIC-LIBRARIES (cmake/static-libraries.cmake), and the text of the
# GNU C Library's licence, the LGPL 2.1, as glibc-LGPL-2.1, since a system without Debian's
# /usr/share/common-licenses has no copy of it. The text is copied from there, base-files' copy,
# so that the project holds no licence text that could be taken for its own.
# GNU tar records every entry owned by 0/0 with no user or group names, in the order of their
# names, with the modes that the install gives whatever the umask, and with the time of
# SOURCE_DATE_EPOCH; gzip -n records no file name or time.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is '$ENV{SOURCE_DATE_EPOCH}', not a time in seconds")
endif()
# CPack has stripped the programs of their symbols; the sections .comment (the compilers'
# versions) and .note go too, as Debian's packaging removes them, so that the archive and the Debian
# package (cmake/deb.cmake) hold the same programs. The programs of the build tree keep them.
set(bin ${CPACK_TEMPORARY_DIRECTORY}/bin)
execute_process(COMMAND ${CPACK_STACKGEN_STRIP} --remove-section=.comment --remove-section=.note
                        ${bin}/stackgen ${bin}/sqsearch
                COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(staging ${CPACK_TEMPORARY_DIRECTORY} DIRECTORY)
get_filename_component(top ${CPACK_TEMPORARY_DIRECTORY} NAME)
file(COPY_FILE ${CMAKE_CURRENT_LIST_DIR}/../doc/README ${CPACK_TEMPORARY_DIRECTORY}/README)
if(CPACK_STACKGEN_STATIC_LIBS)
  include(${CMAKE_CURRENT_LIST_DIR}/static-libraries.cmake)
  file(WRITE ${CPACK_TEMPORARY_DIRECTORY}/STATIC-LIBRARIES "${static_notice}")
  set(lgpl /usr/share/common-licenses/LGPL-2.1)
  if(NOT EXISTS ${lgpl})
    message(FATAL_ERROR "${lgpl} is missing: the archive carries it beside STATIC-LIBRARIES")
  endif()
  file(COPY_FILE ${lgpl} ${CPACK_TEMPORARY_DIRECTORY}/glibc-LGPL-2.1)
endif()
execute_process(COMMAND tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner
                        --mtime=@$ENV{SOURCE_DATE_EPOCH} --mode=u=rwX,go=rX -C ${staging} ${top}
                COMMAND gzip -9 -n
                OUTPUT_FILE ${CPACK_PACKAGE_FILES}
                COMMAND_ERROR_IS_FATAL ANY)
