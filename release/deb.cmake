# Run by cpack after kit.cmake: makes the Debian package NAME_VERSION_ARCH.deb and its .sha256
# beside the archive, from the same staged files. It is laid out as Debian lays a package out: the
# programs in /usr/bin, the manual pages and the changelog compressed with gzip -9n, the texts in
# /usr/share/doc/NAME, and lintian's overrides; the texts of the LGPL and the GPL are left out, as
# Debian keeps them in /usr/share/common-licenses. deb/ holds the changelog, the overrides and the
# source of the control file. Every entry carries the time of SOURCE_DATE_EPOCH, is root's and has
# the install's modes; xz compresses on one thread, whose output differs from that of several.
if(NOT CPACK_STACKGEN_DEB_ARCH)
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/cpack.cmake)
set(debian ${CMAKE_CURRENT_LIST_DIR}/deb)

# The version of the newest entry of the changelog is the package's, the project's version: they
# must not differ.
file(STRINGS ${debian}/changelog first LIMIT_COUNT 1)
if(NOT first MATCHES "^${CPACK_PACKAGE_NAME} \\(([^)]*)\\) ")
  message(FATAL_ERROR "release/deb/changelog begins with '${first}', "
                      "not an entry of ${CPACK_PACKAGE_NAME}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "release/deb/changelog's newest entry is of version ${CMAKE_MATCH_1}, the "
                      "project's version is ${CPACK_PACKAGE_VERSION}: add an entry for it")
endif()

get_filename_component(name ${CPACK_STACKGEN_DEB} NAME_WLE)
set(root ${CPACK_TOPLEVEL_DIRECTORY}/${name})
set(doc ${root}/usr/share/doc/${CPACK_PACKAGE_NAME})
file(REMOVE_RECURSE ${root})
file(MAKE_DIRECTORY ${root}/usr/share/lintian/overrides)
# bin/ and share/ of the archive's folder; its copies of the text for users and of the notices at
# the top are left out.
file(COPY ${CPACK_TEMPORARY_DIRECTORY}/bin ${CPACK_TEMPORARY_DIRECTORY}/share
     DESTINATION ${root}/usr)
file(REMOVE ${doc}/glibc-LGPL-2.1 ${doc}/gcc-GPL-3)
file(COPY_FILE ${debian}/changelog ${doc}/changelog)
# Built-Using and Static-Built-Using, as the notice names the sources.
include(${CPACK_STACKGEN_BUILD_DIR}/static-libraries-fields.cmake)
set(overrides ${root}/usr/share/lintian/overrides)
# Those of a package built on Debian 12 or older, whose lintian knows no Static-Built-Using, then
# those of static-pie or of plain static programs, as these are.
set(text "")
if(debian_version MATCHES "^[0-9]+$" AND debian_version LESS_EQUAL 12)
  file(READ ${debian}/lintian-overrides text)
endif()
if(CPACK_STACKGEN_STATIC_PIE)
  file(READ ${debian}/lintian-overrides.static-pie linking)
else()
  file(READ ${debian}/lintian-overrides.static linking)
endif()
string(APPEND text "${linking}")
file(WRITE ${overrides}/${CPACK_PACKAGE_NAME} "${text}")
file(GLOB pages ${root}/usr/share/man/man1/*)
execute_process(COMMAND gzip -9 -n ${pages} ${doc}/changelog COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND chmod -R u=rwX,go=rX ${root} COMMAND_ERROR_IS_FATAL ANY)

# The control file as dpkg-gencontrol writes it from deb/control and the changelog, with its
# estimate of Installed-Size, made before DEBIAN/ is there, as it counts that folder too. The
# programs are linked statically: Built-Using names glibc, whose licence, the LGPL, asks that its
# source stay available, and Static-Built-Using every source whose code is linked in, glibc and
# gcc-N, so that the archive knows which packages to rebuild after a fix to one of them: both as
# notice.py finds them in what the linker took.
execute_process(COMMAND dpkg-gencontrol -c${debian}/control -l${debian}/changelog -P${root} -O
                        -DArchitecture=${CPACK_STACKGEN_DEB_ARCH}
                        "-Vbuilt-using=${built_using}" "-Vstatic-built-using=${static_built_using}"
                WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY} OUTPUT_VARIABLE control
                COMMAND_ERROR_IS_FATAL ANY)
file(MAKE_DIRECTORY ${root}/DEBIAN)
file(WRITE ${root}/DEBIAN/control "${control}")
# md5sums as debhelper's dh_md5sums makes it: md5sum of every file, in the C locale's order.
execute_process(COMMAND sh -c "find . -type f ! -path './DEBIAN/*' -printf '%P\\0' |
                               LC_ALL=C sort -z | xargs -0r md5sum"
                WORKING_DIRECTORY ${root} OUTPUT_FILE ${root}/DEBIAN/md5sums
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND chmod -R u=rwX,go=rX ${root}/DEBIAN COMMAND_ERROR_IS_FATAL ANY)

execute_process(COMMAND find ${root} -exec touch -h --date=@$ENV{SOURCE_DATE_EPOCH} {} +
                COMMAND_ERROR_IS_FATAL ANY)
set(deb ${CPACK_PACKAGE_DIRECTORY}/${CPACK_STACKGEN_DEB})
execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --threads-max=1 --build ${root} ${deb}
                COMMAND_ERROR_IS_FATAL ANY)
checksum(${deb})
message(STATUS "Debian package: ${deb}")
