# Run by cpack last (CPACK_POST_BUILD_SCRIPTS): writes the record of the build,
# NAME-VERSION-Linux-PROCESSOR.buildinfo, beside the release files, in the form of Debian's
# .buildinfo (deb-buildinfo(5)): the SHA-256 and size of each release file, the packages installed
# where it was built, in a field of its own those whose files wrote the bill of materials, maybe in
# another root (bom/written-with, which bom.py writes), and those that a cross build unpacked, each
# with its architecture and version, and the time that the files carry. It names no date, machine
# or folder, so the same packages and commit give the same bytes; with them, a rebuild gives the
# same files.
include(${CMAKE_CURRENT_LIST_DIR}/cpack.cmake)
find_program(dpkg_query dpkg-query)
if(NOT dpkg_query)
  message(STATUS "No record of the build: it needs dpkg-query, to list the packages")
  return()
endif()
set(dir ${CPACK_PACKAGE_DIRECTORY})

set(files ${dir}/${CPACK_PACKAGE_FILE_NAME}.tar.gz)
if(CPACK_STACKGEN_NOTICE)
  get_filename_component(bom ${CPACK_STACKGEN_BOM} NAME)
  list(APPEND files ${dir}/${CPACK_STACKGEN_KIT}.tar.gz ${dir}/${CPACK_STACKGEN_OFFER}
       ${dir}/${bom})
endif()
if(CPACK_STACKGEN_DEB)
  list(APPEND files ${dir}/${CPACK_STACKGEN_DEB})
endif()
# Each as SHA-256 SIZE NAME, by name.
set(sums "")
foreach(file IN LISTS files)
  file(SHA256 ${file} sum)
  file(SIZE ${file} size)
  get_filename_component(name ${file} NAME)
  list(APPEND sums "${name}/${sum} ${size} ${name}")
endforeach()
list(SORT sums COMPARE STRING)
list(TRANSFORM sums REPLACE "^[^/]*/" "")

# Each package as NAME:ARCHITECTURE (= VERSION), sorted.
set(format "\${Package}:\${Architecture} (= \${Version})")
execute_process(COMMAND ${dpkg_query} --show "--showformat=\${db:Status-Abbrev}${format}\n"
                COMMAND_ERROR_IS_FATAL ANY OUTPUT_VARIABLE lines)
string(REPLACE "\n" ";" lines "${lines}")
set(installed "")
foreach(line IN LISTS lines)
  # The status, its first three letters, has i second for a package installed.
  if(line MATCHES "^.i.(.+)")
    list(APPEND installed "${CMAKE_MATCH_1}")
  endif()
endforeach()
file(GLOB debs ${CPACK_STACKGEN_BUILD_DIR}/debian/*.deb)
set(unpacked "")
foreach(deb IN LISTS debs)
  execute_process(COMMAND dpkg-deb --show "--showformat=${format}" ${deb}
                  COMMAND_ERROR_IS_FATAL ANY OUTPUT_VARIABLE package)
  list(APPEND unpacked "${package}")
endforeach()
set(bom_written_with "")
if(CPACK_STACKGEN_NOTICE)
  get_filename_component(bom_dir ${CPACK_STACKGEN_BOM} DIRECTORY)
  file(STRINGS ${bom_dir}/written-with bom_written_with)
endif()
foreach(list installed unpacked bom_written_with)
  list(SORT ${list} COMPARE STRING)
  list(JOIN ${list} ",\n " ${list})
endforeach()

execute_process(COMMAND dpkg --print-architecture COMMAND_ERROR_IS_FATAL ANY
                OUTPUT_VARIABLE build_arch OUTPUT_STRIP_TRAILING_WHITESPACE)
set(arch ${CPACK_STACKGEN_DEB_ARCH})
if(NOT arch)
  set(arch ${CPACK_STACKGEN_PROCESSOR})
endif()
set(origin "")
if(EXISTS /etc/dpkg/origins/default)
  file(STRINGS /etc/dpkg/origins/default origin REGEX "^Vendor: ")
  string(REGEX REPLACE "^Vendor: " "Build-Origin: " origin "${origin}\n")
endif()
list(JOIN sums "\n " sums)
set(text "Format: 1.0\nSource: ${CPACK_PACKAGE_NAME}\nBinary: ${CPACK_PACKAGE_NAME}\n")
string(APPEND text "Architecture: ${arch}\nVersion: ${CPACK_PACKAGE_VERSION}\n"
       "Checksums-Sha256:\n ${sums}\n${origin}Build-Architecture: ${build_arch}\n"
       "Environment:\n SOURCE_DATE_EPOCH=\"$ENV{SOURCE_DATE_EPOCH}\"\n"
       "Installed-Build-Depends:\n ${installed}\n")
if(bom_written_with)
  string(APPEND text "Bom-Written-With:\n ${bom_written_with}\n")
endif()
if(unpacked)
  string(APPEND text "Unpacked-Build-Depends:\n ${unpacked}\n")
endif()
set(buildinfo ${dir}/${CPACK_PACKAGE_FILE_NAME}.buildinfo)
file(WRITE ${buildinfo} "${text}")
message(STATUS "Record of the build: ${buildinfo}")
