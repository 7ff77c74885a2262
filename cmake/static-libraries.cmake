# Included by cmake/archive.cmake and cmake/deb.cmake where the programs are linked statically:
# names the libraries that the programs carry, from CPACK_STACKGEN_STATIC_LIBS, the static
# libraries that the compiler links a static C++ program with (libc.a, libm.a, libstdc++.a,
# libgcc.a and libgcc_eh.a). The GNU C Library's, libc.a and libm.a, are built from Debian's
# source package glibc; libstdc++ and libgcc from GCC's, gcc-N. Each library's source and version
# are those that dpkg gives for the package that holds it: the package's own source, as natively,
# or else the source of that name in the package's Built-Using, as in Debian's cross toolchain,
# whose packages are built from sources of their own out of glibc's and gcc-N's.
#
# Sets static_glibc and static_gcc, the sources as Debian's fields name them ("glibc (= 2.36-9)",
# "gcc-12 (= 12.2.0-14)"), and static_notice, the notice of cmake/static-libraries.in, which says
# what the programs carry, of which source, under which licence, and where the licences' texts are.
# CPack runs archive.cmake and deb.cmake in one scope, so the second include finds these set by the
# first, and asks dpkg nothing again.
include_guard(GLOBAL)
set(static_glibc "")
set(static_gcc "")
foreach(library IN LISTS CPACK_STACKGEN_STATIC_LIBS)
  get_filename_component(file ${library} NAME)
  if(file MATCHES "^lib[cm]\\.a$")
    set(family glibc)
    set(source_pattern glibc)
  else()
    set(family gcc)
    set(source_pattern "gcc-[0-9]+")
  endif()
  execute_process(COMMAND dpkg-query --search ${library} OUTPUT_VARIABLE owner
                  RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # A diverted file adds lines of its own; the owner's line is "PACKAGE:ARCH: PATH". The path is
  # matched with the characters that regular expressions give a meaning escaped (libstdc++.a).
  string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" pattern "${library}")
  string(REGEX MATCH "(^|\n)([^ \n]+): ${pattern}(\n|$)" owner "${owner}")
  if(failed OR NOT owner)
    message(FATAL_ERROR "dpkg knows no package that holds ${library}, which the programs are "
                        "linked with: the notice of what they carry names its source package")
  endif()
  set(owner ${CMAKE_MATCH_2})
  execute_process(COMMAND dpkg-query --show
                          "--showformat=\${source:Package} (= \${source:Version}), \${Built-Using}"
                          ${owner}
                  OUTPUT_VARIABLE sources COMMAND_ERROR_IS_FATAL ANY)
  if(NOT sources MATCHES "(^|, )(${source_pattern} \\(= [^)]+\\))")
    message(FATAL_ERROR "${library} is of ${owner}, whose sources name no ${source_pattern}: "
                        "${sources}")
  endif()
  if(static_${family} AND NOT static_${family} STREQUAL CMAKE_MATCH_2)
    message(FATAL_ERROR "${library} is of ${CMAKE_MATCH_2}, the programs' other libraries of "
                        "${family} of ${static_${family}}")
  endif()
  set(static_${family} ${CMAKE_MATCH_2})
endforeach()
if(NOT static_glibc OR NOT static_gcc)
  message(FATAL_ERROR "The static libraries '${CPACK_STACKGEN_STATIC_LIBS}' are not those of "
                      "both glibc and gcc: glibc ${static_glibc}, gcc ${static_gcc}")
endif()
string(REGEX REPLACE "^([^ ]+) \\(= (.*)\\)$" "\\1" gcc_source "${static_gcc}")
string(REGEX REPLACE "^([^ ]+) \\(= (.*)\\)$" "\\2" gcc_version "${static_gcc}")
string(REGEX REPLACE "^([^ ]+) \\(= (.*)\\)$" "\\2" glibc_version "${static_glibc}")
file(READ ${CMAKE_CURRENT_LIST_DIR}/static-libraries.in static_notice)
string(CONFIGURE "${static_notice}" static_notice @ONLY)
