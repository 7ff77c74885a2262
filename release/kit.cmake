# Run by cpack after archive.cmake, where the programs are static: makes the relink kit,
# NAME-VERSION-Linux-PROCESSOR-relink.tar.gz, and its .sha256, beside the archive, which the
# written offer (offer.cmake) offers too. The GNU C Library's licence asks that
# whoever gets a program linked statically with it can link it again with a changed library; the
# kit holds what that needs of this project:
#   objects/  the object files of both programs, as the build compiled them;
#   relink    a script that links them with the build's own link command (relink.in), which
#             record-link kept, with a GNU C Library that the user names or the system's;
#   README    how (kit-README.in);
# and the texts that the archive carries beside the programs: the copyright file, the notice, the
# copyright files of the libraries' packages and the licence texts. With the build's own libraries
# and tools, the script gives the archive's programs byte for byte.
if(NOT CPACK_STACKGEN_NOTICE)
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/cpack.cmake)
set(build ${CPACK_STACKGEN_BUILD_DIR})
set(kit ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_STACKGEN_KIT})
file(REMOVE_RECURSE ${kit})
file(MAKE_DIRECTORY ${kit}/objects)
# The texts of the archive's share/doc/, but its text for users, whose place the kit's README takes.
set(doc ${CPACK_TEMPORARY_DIRECTORY}/share/doc/${CPACK_PACKAGE_NAME})
file(GLOB texts RELATIVE ${doc} ${doc}/*)
list(REMOVE_ITEM texts README)
foreach(text IN LISTS texts)
  file(COPY_FILE ${doc}/${text} ${kit}/${text})
endforeach()

# Each program's link command, as record-link wrote it, is a line of the script; the objects that it
# names in the kit's objects/ are copied there from the build folder.
set(links "")
unset(compiler)
foreach(program stackgen sqsearch)
  file(READ ${build}/${program}.link line)
  string(APPEND links "${line}")
  file(STRINGS ${build}/${program}.objects objects)
  foreach(object IN LISTS objects)
    get_filename_component(name ${object} NAME)
    if(NOT DEFINED object_${name})
      set(object_${name} ${object})
      file(COPY_FILE ${build}/${object} ${kit}/objects/${name})
    elseif(NOT object_${name} STREQUAL object)
      message(FATAL_ERROR "Two objects of the programs are named ${name}: ${object}, "
                          "${object_${name}}")
    endif()
  endforeach()
  # The compiler, as the shell reads it from the line, for the README.
  execute_process(COMMAND sh -c "link() { printf '%s' \"\$2\"; }; . \"\$1\"" sh
                          ${build}/${program}.link
                  OUTPUT_VARIABLE program_compiler COMMAND_ERROR_IS_FATAL ANY)
  if(DEFINED compiler AND NOT compiler STREQUAL program_compiler)
    message(FATAL_ERROR "The programs are linked by two compilers: ${compiler}, ${program_compiler}")
  endif()
  set(compiler "${program_compiler}")
endforeach()
string(REGEX REPLACE "\n$" "" links "${links}")
# The strip of the programs' processor, in single quotes, each ' in it written '\''.
string(REPLACE "'" "'\\''" quoted_strip "${CPACK_STACKGEN_STRIP}")
set(quoted_strip "'${quoted_strip}'")
# And the sections that the release strips after it.
list(JOIN CPACK_STACKGEN_STRIP_SECTIONS " " strip_sections)
configure_file(${CMAKE_CURRENT_LIST_DIR}/relink.in ${kit}/relink @ONLY)
file(CHMOD ${kit}/relink FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                           GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The README names the compiler and the GNU C Library that the release was linked with.
include(${build}/static-libraries-fields.cmake)
set(archive ${CPACK_PACKAGE_FILE_NAME}.tar.gz)
# The compiler's and the linker's versions, the first line of what each says of it.
# Both under LC_ALL=C, so that the README is in English whatever the language that is set.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${compiler} --version
                OUTPUT_VARIABLE compiler_version COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "^[^\n]*" compiler_version "${compiler_version}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${compiler} -print-prog-name=ld
                OUTPUT_VARIABLE linker OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
# A linker that the compiler does not find in its own folders, it runs from the PATH.
if(NOT IS_ABSOLUTE "${linker}")
  find_program(linker_on_path ${linker} NO_CACHE REQUIRED)
  set(linker ${linker_on_path})
endif()
file(REAL_PATH ${linker} linker)
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${linker} --version
                OUTPUT_VARIABLE linker_version COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "^[^\n]*" linker_version "${linker_version}")

# The Debian package and version of the compiler and of the linker, as notice.py finds them.
foreach(tool compiler linker)
  execute_process(COMMAND ${CPACK_STACKGEN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/notice.py --owner
                          ${${tool}}
                  OUTPUT_VARIABLE found RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET)
  if(failed)
    set(${tool}_name "")
    set(${tool}_package "of no package that dpkg knows")
  else()
    string(REGEX MATCH "^[^ ]+" ${tool}_name "${found}")
    set(${tool}_package "Debian's package ${found}")
  endif()
endforeach()

# A cross build's programs are linked with the Debian packages of the processor that it unpacked,
# its folder debian/: the README tells how to fetch and unpack those of them that hold a file that
# the links loaded, as notice.py found them in the linker's maps (kit-README-cross.in). The others
# hold nothing that a relink reads: the kernel's headers (linux-libc-dev) and the copyright file
# to which those of GCC's packages link (gcc-N-base), which the kit carries. It names the Debian
# that the build fetched them from, that of this machine.
file(GLOB debs ${build}/debian/*.deb)
set(cross "")
if(debs)
  if(NOT loaded_debs)
    message(FATAL_ERROR "The links loaded no file of the package files of ${build}/debian, "
                        "which the kit's README fetches")
  endif()
  set(downloads "")
  set(files "")
  foreach(name IN LISTS loaded_debs)
    execute_process(COMMAND dpkg-deb --show --showformat=\${Package}:\${Architecture}=\${Version}
                            ${build}/debian/${name}
                    OUTPUT_VARIABLE wanted COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCH "^[^:]+:([^=]+)=" _ "${wanted}")
    set(debian_arch ${CMAKE_MATCH_1})
    string(APPEND downloads "    apt-get download ${wanted}\n")
    string(APPEND files "    ${name}\n")
  endforeach()
  # Root installs the compiler's package, that of the path that the link command names, as
  # g++-arm-linux-gnueabi.
  if(NOT compiler_name)
    message(FATAL_ERROR "dpkg knows no package of ${compiler}, the cross compiler of the programs, "
                        "which the kit's README names")
  endif()
  file(READ ${CMAKE_CURRENT_LIST_DIR}/kit-README-cross.in cross)
  string(CONFIGURE "${cross}" cross @ONLY)
endif()
# Where there is a Debian package of the same programs, the README compares them with its own too,
# for whoever received the package and the kit.
set(package_compare "")
if(CPACK_STACKGEN_DEB_ARCH)
  set(deb ${CPACK_STACKGEN_DEB})
  string(CONCAT package_compare
         "\nOr, to compare them with the programs of the Debian package\n"
         "${deb}, unpack it there into a folder of its own, such as\n"
         "package, and compare each:\n\n"
         "    dpkg-deb -x ${deb} package\n"
         "    cmp stackgen package/usr/bin/stackgen\n"
         "    cmp sqsearch package/usr/bin/sqsearch\n")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/kit-README.in ${kit}/README @ONLY)

set(file ${CPACK_PACKAGE_DIRECTORY}/${CPACK_STACKGEN_KIT}.tar.gz)
tarball(${kit} ${file})
checksum(${file})
message(STATUS "Relink kit: ${file}")
