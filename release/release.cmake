# Included by CMakeLists.txt: what a release carries beside the programs, and the release files
# that cpack makes. See release/README.md.

# The processor's name in Debian, which names the release files: the cross build's, or this
# machine's; elsewhere the processor as CMake names it.
set(debian_arch ${STACKGEN_DEBIAN_ARCH})
if(NOT debian_arch AND NOT CMAKE_CROSSCOMPILING)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE debian_arch ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
set(processor ${CMAKE_SYSTEM_PROCESSOR})
if(debian_arch)
  set(processor ${debian_arch})
endif()
# The release archive's name, NAME-VERSION-Linux-PROCESSOR, and the relink kit's, NAME-relink.
set(release_name ${PROJECT_NAME}-${PROJECT_VERSION}-Linux-${processor})
set(source ${PROJECT_SOURCE_DIR}/release)
# After CMake's strip of the programs, the release strips these sections too, as Debian's
# packaging does: archive.cmake, the bill of materials' copies and the kit's relink.
set(CPACK_STACKGEN_STRIP_SECTIONS --remove-section=.comment --remove-section=.note)
# The texts of the licences of glibc and of GCC's runtime, which Debian keeps in
# /usr/share/common-licenses, and the names that the release gives them.
set(lgpl /usr/share/common-licenses/LGPL-2.1)
set(gpl /usr/share/common-licenses/GPL-3)
find_program(DPKG_QUERY dpkg-query)
find_package(Python3 COMPONENTS Interpreter)

# A static program holds code of the libraries that it is linked with. The notice is made from GNU
# ld's map of each program: the linker that the compiler runs with the flags of each configuration
# names itself on the first line of what it says to --version.
set(other_linker "")
if(STATIC)
  get_directory_property(link_options LINK_OPTIONS)
  foreach(config IN LISTS CMAKE_CONFIGURATION_TYPES CMAKE_BUILD_TYPE)
    string(TOUPPER "${config}" upper)
    set(flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${upper}}")
    string(APPEND flags " ${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${upper}}")
    separate_arguments(flags UNIX_COMMAND "${flags}")
    # The linker says its version and fails, as it is given no input. One that fails before it
    # says anything, as gold does on the options of -static-pie, gives no line.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C
                            ${CMAKE_CXX_COMPILER} ${flags} ${link_options} ${link_mode} -Wl,--version
                    OUTPUT_VARIABLE linker ERROR_QUIET)
    string(REGEX MATCH "^[^\n]+" linker "${linker}")
    if(NOT linker MATCHES "^GNU ld ")
      set(other_linker "${linker}")
      if(NOT linker)
        set(other_linker "a linker that does not say which it is")
      endif()
    endif()
  endforeach()
endif()
if(STATIC AND (NOT DPKG_QUERY OR NOT EXISTS ${lgpl} OR NOT EXISTS ${gpl}
               OR NOT Python3_Interpreter_FOUND))
  message(STATUS "No notice of the static libraries: it needs dpkg-query, ${lgpl} and ${gpl}, "
                 "of Debian, and Python 3")
elseif(STATIC AND other_linker)
  message(STATUS "No notice of the static libraries: it is made from the map that GNU ld writes of "
                 "each program, and the programs are linked by another linker, ${other_linker}")
elseif(STATIC)
  set(STACKGEN_NOTICES ${CMAKE_BINARY_DIR}/notices)
  set(STACKGEN_NOTICE ${STACKGEN_NOTICES}/STATIC-LIBRARIES)
  # An upgrade of a library's package gives its files the time of the package's build, older than
  # the programs, so make alone would not link them again: link_inputs.py keeps the sums of what
  # each link loaded, and writes link-inputs.sums, on which the links depend, when one changes.
  set(records "")
  foreach(program stackgen sqsearch)
    list(APPEND records ${CMAKE_BINARY_DIR}/${program}.inputs)
  endforeach()
  add_custom_target(link-inputs
                    COMMAND ${Python3_EXECUTABLE} ${source}/link_inputs.py changed
                            ${CMAKE_BINARY_DIR}/link-inputs.sums ${records}
                    BYPRODUCTS ${CMAKE_BINARY_DIR}/link-inputs.sums
                    VERBATIM)
  # Each program is linked in the build folder, its map and objects named relative to it, so that
  # the link command, which record-link keeps for the relink kit, names no folder of the build.
  # CMake 3.27 and later would also have the linker write a dependency file under CMakeFiles/,
  # which the kit's link has not; link-inputs.sums tells the links what they depend on instead.
  set(CMAKE_LINK_DEPENDS_USE_LINKER OFF)
  foreach(program stackgen sqsearch)
    target_link_options(${program} PRIVATE LINKER:-Map=${program}.map)
    set_property(TARGET ${program} PROPERTY CXX_LINKER_LAUNCHER sh ${source}/record-link ${program})
    add_dependencies(${program} link-inputs)
    set_property(TARGET ${program} APPEND PROPERTY LINK_DEPENDS
                 ${CMAKE_BINARY_DIR}/link-inputs.sums)
    add_custom_command(TARGET ${program} POST_BUILD
                       COMMAND ${Python3_EXECUTABLE} ${source}/link_inputs.py record
                               ${CMAKE_BINARY_DIR}/${program}.map
                               ${CMAKE_BINARY_DIR}/${program}.inputs ${CMAKE_BINARY_DIR}
                       VERBATIM)
  endforeach()
  # A cross build's libraries are of the package files that it unpacked.
  set(unpacked "")
  if(STACKGEN_SYSROOT)
    set(unpacked --unpacked ${STACKGEN_SYSROOT} ${STACKGEN_DEBIAN_DIR})
  endif()
  # The bill of materials, NAME.cdx.json in bom/, and written-with beside it, the packages that
  # wrote it, are of the facts and programs before: a document written earlier, maybe in another
  # root, goes each time that either is made again.
  set(STACKGEN_BOM_DIR ${CMAKE_BINARY_DIR}/bom)
  set(STACKGEN_BOM ${STACKGEN_BOM_DIR}/${release_name}.cdx.json)
  set(bom_written ${STACKGEN_BOM} ${STACKGEN_BOM_DIR}/written-with)
  add_custom_command(OUTPUT ${STACKGEN_NOTICE} ${CMAKE_BINARY_DIR}/static-libraries-fields.cmake
                            ${CMAKE_BINARY_DIR}/bom-data.json
                     COMMAND ${CMAKE_COMMAND} -E rm -f ${bom_written}
                     COMMAND ${Python3_EXECUTABLE} ${source}/notice.py ${unpacked}
                             --bom ${PROJECT_NAME} ${PROJECT_VERSION} ${release_name}
                             ${CMAKE_BINARY_DIR} ${STACKGEN_NOTICES} ${release_name}-relink
                             stackgen=${CMAKE_BINARY_DIR}/stackgen.map
                             sqsearch=${CMAKE_BINARY_DIR}/sqsearch.map
                     DEPENDS stackgen sqsearch ${source}/notice.py ${source}/inputs.py
                             ${source}/notice.in
                             ${source}/gcc-files.txt ${source}/deb/copyright
                     COMMENT "Naming the libraries and start files that the programs hold"
                     VERBATIM)

  # The bill of materials is written by bom.py with Debian 13's CycloneDX library from
  # bom-data.json and the programs as the release holds them: stripped by this build's strip as
  # cmake --install --strip and archive.cmake strip them, into bom/. Where the build's Python has
  # no such library, as on Debian 12, the build writes these alone, and release/in-root runs
  # bom.py in the Debian 13 root.
  set(stripped "")
  set(strip_commands "")
  foreach(program stackgen sqsearch)
    set(copy ${STACKGEN_BOM_DIR}/${program})
    list(APPEND stripped ${copy})
    list(APPEND strip_commands COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program}> ${copy}
         COMMAND ${CMAKE_STRIP} ${copy}
         COMMAND ${CMAKE_STRIP} ${CPACK_STACKGEN_STRIP_SECTIONS} ${copy})
  endforeach()
  add_custom_command(OUTPUT ${stripped} COMMAND ${CMAKE_COMMAND} -E rm -f ${bom_written}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${STACKGEN_BOM_DIR}
                     ${strip_commands}
                     DEPENDS stackgen sqsearch
                     COMMENT "Stripping copies of the programs, as the release holds them"
                     VERBATIM)
  execute_process(COMMAND ${Python3_EXECUTABLE} -c
                          "import cyclonedx.output.json, cyclonedx.validation.json, jsonschema"
                  RESULT_VARIABLE no_cyclonedx OUTPUT_QUIET ERROR_QUIET)
  if(no_cyclonedx)
    message(STATUS "No bill of materials in this build: its Python has no CycloneDX library "
                   "(apt-get install python3-cyclonedx-lib python3-jsonschema, of Debian 13): "
                   "python3 release/bom.py ${CMAKE_BINARY_DIR} writes it where one is")
    set(written ${stripped})
  else()
    add_custom_command(OUTPUT ${STACKGEN_BOM}
                       COMMAND ${Python3_EXECUTABLE} ${source}/bom.py ${CMAKE_BINARY_DIR}
                       DEPENDS ${stripped} ${CMAKE_BINARY_DIR}/bom-data.json ${source}/bom.py
                       COMMENT "Writing the bill of materials of the release"
                       VERBATIM)
    set(written ${STACKGEN_BOM})
  endif()
  # One target makes them all, so that make runs each command once.
  add_custom_target(static-libraries ALL DEPENDS ${STACKGEN_NOTICE} ${written})
endif()

# The copyright file of the project's files; where the programs are static, that of the whole,
# with the notice, the libraries' copyright files and the texts of the LGPL and the GPL beside it.
if(STACKGEN_NOTICE)
  install(DIRECTORY ${STACKGEN_NOTICES}/ DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${lgpl} DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME glibc-LGPL-2.1)
  install(FILES ${gpl} DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME gcc-GPL-3)
  # Where it is written in another root, it may not be there yet: cpack.cmake stops without it.
  install(FILES ${STACKGEN_BOM} DESTINATION ${CMAKE_INSTALL_DOCDIR} OPTIONAL)
else()
  install(FILES ${source}/deb/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# cpack stages what cmake --install --strip installs, and makes of it the release archive
# (archive.cmake), the relink kit (kit.cmake) and the Debian package (deb.cmake), each with a
# .sha256 file, the written offer (offer.cmake) and the record of the build (buildinfo.cmake).
# Its External generator stages and runs the scripts, which write every file; beside them it
# leaves only its NAME.json, the list of what it staged.
set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME ${release_name})
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${source}/archive.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${source}/kit.cmake ${source}/deb.cmake ${source}/offer.cmake
                              ${source}/buildinfo.cmake)
set(CPACK_STACKGEN_STRIP ${CMAKE_STRIP})
set(CPACK_STACKGEN_STATIC ${STATIC})
set(CPACK_STACKGEN_STATIC_PIE ${static_pie})
set(CPACK_STACKGEN_NOTICE ${STACKGEN_NOTICE})
set(CPACK_STACKGEN_BOM ${STACKGEN_BOM})
set(CPACK_STACKGEN_BUILD_DIR ${CMAKE_BINARY_DIR})
set(CPACK_STACKGEN_KIT ${release_name}-relink)
# The written offer, beside the release files.
set(CPACK_STACKGEN_OFFER ${release_name}-offer.txt)
set(CPACK_STACKGEN_PROCESSOR ${processor})
set(CPACK_STACKGEN_PYTHON ${Python3_EXECUTABLE})
# The package declares no dependencies, so it is made of static programs alone.
find_program(DPKG_DEB dpkg-deb)
find_program(DPKG_GENCONTROL dpkg-gencontrol)
set(no_package "")
if(NOT STATIC)
  set(no_package "the programs are linked dynamically (STATIC is off)")
elseif(NOT debian_arch)
  set(no_package "the Debian architecture of ${CMAKE_SYSTEM_PROCESSOR} is not known")
elseif(NOT DPKG_DEB OR NOT DPKG_GENCONTROL)
  set(no_package "dpkg-deb or dpkg-gencontrol is not found (apt-get install dpkg-dev)")
elseif(NOT STACKGEN_NOTICE)
  set(no_package "its copyright file holds the notice of the static libraries")
else()
  set(CPACK_STACKGEN_DEB_ARCH ${debian_arch})
  # The package's file, NAME_VERSION_ARCH.deb.
  set(CPACK_STACKGEN_DEB ${PROJECT_NAME}_${PROJECT_VERSION}_${debian_arch}.deb)
endif()
if(no_package)
  message(STATUS "No Debian package: ${no_package}")
endif()
# Every entry of the release files carries the commit's time, read when cpack runs.
set(CPACK_PROJECT_CONFIG_FILE ${source}/cpack.cmake)
include(${CPACK_PROJECT_CONFIG_FILE})
include(CPack)

# The checks of the release's sources, and of the notice where the build makes one. Each test
# file of release/check/ is run by tests/common.py, with tests/, release/ and release/check/, whose
# modules they share, on the path.
if(BUILD_TESTING)
  set(check_env PYTHONPATH=${PROJECT_SOURCE_DIR}/tests:${source}:${source}/check
                BUILD_DIR=${CMAKE_BINARY_DIR})
  set(run_check ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/common.py)
  add_test(NAME release/changelog COMMAND ${run_check} test_package Changelog)
  add_test(NAME release/copyright COMMAND ${run_check} test_package Copyright)
  add_test(NAME release/processors COMMAND ${Python3_EXECUTABLE} ${source}/processors.py --check)
  add_test(NAME release/notice COMMAND ${run_check} test_notice)
  set_tests_properties(release/changelog release/copyright release/notice PROPERTIES
                       ENVIRONMENT "${check_env}" SKIP_RETURN_CODE 77)
  if(NOT STACKGEN_NOTICE)
    set_tests_properties(release/notice PROPERTIES DISABLED TRUE)
  endif()
endif()
# Where the build makes release files, the test release/cpack writes them as cpack --preset
# package does, and the checks of the files follow it: all of the label package, which the
# workflows package and package-NAME run, and the README's test command leaves out. The test
# release/install, of the label install, changes the system: CI alone runs it.
if(BUILD_TESTING AND STACKGEN_NOTICE)
  add_test(NAME release/cpack COMMAND ${CMAKE_CPACK_COMMAND} --config
                                      ${CMAKE_BINARY_DIR}/CPackConfig.cmake
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(release/cpack PROPERTIES FIXTURES_SETUP release-files LABELS package)
  list(APPEND check_env RELEASE_DIR=${CMAKE_BINARY_DIR} RELEASE_NAME=${release_name}
       DEB=${CPACK_STACKGEN_DEB}
       "NO_PACKAGE=No Debian package is made: ${no_package}")
  add_test(NAME release/archive COMMAND ${run_check} test_archive Archive)
  add_test(NAME release/kit COMMAND ${run_check} test_archive Kit)
  add_test(NAME release/offer COMMAND ${run_check} test_archive Offer)
  add_test(NAME release/package COMMAND ${run_check} test_package Package)
  add_test(NAME release/buildinfo COMMAND ${run_check} test_buildinfo Buildinfo)
  add_test(NAME release/install COMMAND ${run_check} test_install)
  add_test(NAME release/bom COMMAND ${run_check} test_bom Bom)
  set(file_checks release/archive release/kit release/offer release/package release/buildinfo
                  release/install release/bom)
  set_tests_properties(${file_checks} PROPERTIES FIXTURES_REQUIRED release-files)
  # The bill of materials by the library's own validator, where it imports: release/in-root runs
  # it in the Debian 13 root for a build on another Debian, as it needs no release file.
  add_test(NAME release/bom-valid COMMAND ${run_check} test_bom Valid)
  # Whether the C library is one that Debian still patches is read from the notice and apt.
  add_test(NAME release/patched COMMAND ${run_check} test_package Patched)
  set_tests_properties(${file_checks} release/patched release/bom-valid PROPERTIES
                       ENVIRONMENT "${check_env}" SKIP_RETURN_CODE 77 LABELS package)
  set_tests_properties(release/install PROPERTIES LABELS install)
  # The builds of the programs with another linker, and with a changed libc.a, are the same for
  # every processor: the build machine's own release runs them.
  if(NOT CMAKE_CROSSCOMPILING)
    add_test(NAME release/no-notice COMMAND ${run_check} test_no_notice)
    add_test(NAME release/link-inputs COMMAND ${run_check} test_link_inputs)
    set_tests_properties(release/no-notice release/link-inputs PROPERTIES
                         ENVIRONMENT "${check_env};CXX=${CMAKE_CXX_COMPILER}"
                         SKIP_RETURN_CODE 77 LABELS package)
  endif()
endif()
