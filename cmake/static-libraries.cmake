# Run by the build of statically linked programs, once they are linked (cmake -P): writes the notice
# of what the programs hold of other people's code, STATIC-LIBRARIES, and the fields that the Debian
# package takes from it, static-libraries-fields.cmake, both in OUTPUT_DIR. The notice is made from
# what the linker took, as its map of each program records it (-Map), not from what it searched: a
# library that gave no member is not named, a start file is, and a library that a later change makes
# the linker take from is named with no edit here.
#
# -D variables: PROGRAMS, the programs' names; MAPS, the linker's map of each, in the same order;
# BUILD_DIR, whose objects are the project's own; OUTPUT_DIR; KIT, the name of the relink kit
# (cmake/relink-kit.cmake) without its extension.
#
# Each file that gave code is named with the Debian source package and version that dpkg gives for
# the package that holds it: the package's own source, as natively, or else the source of glibc or
# gcc-N in its Built-Using, as in Debian's cross toolchain, whose packages are built from sources of
# their own out of those. Only glibc's and GCC's files are known here, as the notice's licences are
# theirs: any other stops the build, to have its licence added.
cmake_policy(VERSION 3.25)
foreach(variable PROGRAMS MAPS BUILD_DIR OUTPUT_DIR KIT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "static-libraries.cmake needs -D${variable}")
  endif()
endforeach()
file(REAL_PATH ${BUILD_DIR} BUILD_DIR)

# A regular expression that matches the text, with the characters that regular expressions give a
# meaning escaped (libstdc++.a).
function(literal text out)
  string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The files of the map that gave code, in the order that the linker loaded them: the start files
# and other objects that are not the project's, whole, and the libraries of which it took members.
# The paths are taken to hold no ';' or bracket, which CMake's lists give a meaning.
# The project's objects are those of the build folder's CMakeFiles/ and, where the compiler
# optimises at link time, those that it writes for the link (NAME.ltrans.o). A path that the map
# gives relative is of the folder of the link, the build folder.
function(files_that_gave_code map out)
  # The map opens with the members taken, under a title and an empty line, each at the start of
  # a line as ARCHIVE(MEMBER), up to the next empty line; the files loaded come in the memory
  # map, the last part, each on a line "LOAD FILE".
  file(READ ${map} text)
  set(title "Archive member included to satisfy reference by file (symbol)\n\n")
  set(memory_map "\nLinker script and memory map\n")
  string(FIND "${text}" "${memory_map}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${map} is not a map of the linker's: it has no memory map")
  endif()
  string(SUBSTRING "${text}" ${at} -1 loads)
  set(members "")
  string(FIND "${text}" "${title}" at)
  if(at EQUAL 0)
    string(LENGTH "${title}" length)
    string(SUBSTRING "${text}" ${length} -1 members)
    string(FIND "${members}" "\n\n" at)
    if(at GREATER_EQUAL 0)
      string(SUBSTRING "${members}" 0 ${at} members)
    endif()
    set(members "\n${members}")
  endif()
  string(REGEX MATCHALL "\n[^ \n()][^\n()]*\\.a\\(" taken_from "${members}")
  list(TRANSFORM taken_from REPLACE "^\n(.*)\\($" "\\1")
  list(REMOVE_DUPLICATES taken_from)
  string(REGEX MATCHALL "\nLOAD [^\n]*" loaded "${loads}")
  list(TRANSFORM loaded REPLACE "^\nLOAD " "")
  list(REMOVE_ITEM loaded "linker stubs")
  if(NOT loaded)
    message(FATAL_ERROR "${map} lists no file that the linker loaded")
  endif()
  set(files "")
  foreach(file IN LISTS loaded)
    list(FIND taken_from ${file} members)
    list(REMOVE_ITEM taken_from ${file})
    get_filename_component(path ${file} ABSOLUTE BASE_DIR ${BUILD_DIR})
    file(REAL_PATH ${path} path)
    string(FIND "${path}" "${BUILD_DIR}/CMakeFiles/" ours)
    if(file MATCHES "\\.a$" AND members LESS 0)
      continue() # searched, but no member taken
    elseif(file MATCHES "\\.o$" AND (ours EQUAL 0 OR file MATCHES "\\.ltrans\\.o$"))
      continue() # the project's own object
    endif()
    list(APPEND files ${path})
  endforeach()
  if(taken_from)
    message(FATAL_ERROR "${map}: members were taken from '${taken_from}', which it does not load")
  endif()
  list(REMOVE_DUPLICATES files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# The source that a file was built from, as "SOURCE (= VERSION)", in source_of_<path>; the package
# that holds it in package_of_<path>.
function(find_source path)
  execute_process(COMMAND dpkg-query --search ${path} OUTPUT_VARIABLE owners
                  RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # A diverted file adds lines of its own; the owners' line is "PACKAGE[, PACKAGE...]: PATH",
  # several where packages of more than one architecture share a file.
  literal("${path}" pattern)
  string(REGEX MATCH "(^|\n)([^ \n,]+)(, [^ \n,]+)*: ${pattern}(\n|$)" owners "${owners}")
  if(failed OR NOT owners)
    message(FATAL_ERROR "dpkg knows no package that holds ${path}, of which the programs hold "
                        "code: the notice names the source of each such file")
  endif()
  set(owner ${CMAKE_MATCH_2})
  execute_process(COMMAND dpkg-query --show
                          "--showformat=\${source:Package} (= \${source:Version}), \${Built-Using}"
                          ${owner}
                  OUTPUT_VARIABLE sources COMMAND_ERROR_IS_FATAL ANY)
  # The package's own source, else the one source of glibc or gcc-N that its Built-Using names.
  set(source_pattern "(glibc|gcc-[0-9]+) \\(= [^)]+\\)")
  if(sources MATCHES "^(${source_pattern}),")
    set(source "${CMAKE_MATCH_1}")
  else()
    string(REGEX MATCHALL "${source_pattern}" built_from "${sources}")
    list(LENGTH built_from count)
    if(NOT count EQUAL 1)
      message(FATAL_ERROR "${path}, of which the programs hold code, is of ${owner}, built from "
                          "'${sources}': not one source of glibc or gcc-N, whose licences the "
                          "notice gives")
    endif()
    set(source "${built_from}")
  endif()
  set(source_of_${path} "${source}" PARENT_SCOPE)
  set(package_of_${path} ${owner} PARENT_SCOPE)
endfunction()

set(holdings "")
set(sources "")
foreach(program map IN ZIP_LISTS PROGRAMS MAPS)
  files_that_gave_code(${map} files)
  string(APPEND holdings "${program}:\n")
  foreach(path IN LISTS files)
    if(NOT DEFINED source_of_${path})
      find_source(${path})
    endif()
    get_filename_component(name ${path} NAME)
    string(REGEX REPLACE "^(.*) \\(= (.*)\\)$" "\\1 \\2" source "${source_of_${path}}")
    string(LENGTH "${name}" length)
    set(padding "                ") # names to column 18, or two blanks after a longer one
    if(length LESS 16)
      string(SUBSTRING "${padding}" ${length} -1 padding)
    else()
      set(padding "  ")
    endif()
    string(APPEND holdings "  ${name}${padding}${source}\n")
    list(APPEND sources "${source_of_${path}}")
    if(source_of_${path} MATCHES "^glibc ")
      set(glibc_package ${package_of_${path}})
    endif()
  endforeach()
  string(APPEND holdings "\n")
endforeach()
string(REGEX REPLACE "\n$" "" holdings "${holdings}")

# One version of each source: a glibc and a gcc-N.
list(REMOVE_DUPLICATES sources)
list(SORT sources)
set(static_glibc "")
set(static_gcc "")
foreach(source IN LISTS sources)
  if(source MATCHES "^glibc ")
    set(family glibc)
  else()
    set(family gcc)
  endif()
  if(static_${family})
    message(FATAL_ERROR "The programs hold code of two sources of ${family}: ${sources}")
  endif()
  set(static_${family} "${source}")
endforeach()
if(NOT static_glibc OR NOT static_gcc)
  message(FATAL_ERROR "The programs hold code of '${sources}', not of both glibc and gcc-N, which "
                      "the notice has the licences of")
endif()
string(REGEX REPLACE "^([^ ]+) \\(= (.*)\\)$" "\\1" gcc_source "${static_gcc}")
string(REGEX REPLACE "^([^ ]+) \\(= (.*)\\)$" "\\2" gcc_version "${static_gcc}")
string(REGEX REPLACE "^([^ ]+) \\(= (.*)\\)$" "\\2" glibc_version "${static_glibc}")

# The suite of Debian's archive that keeps glibc's source at that version: the one that the newest
# entry of the changelog of the package that holds glibc's files names, the suite that version was
# uploaded to (bookworm-security for a security update). Its package is of glibc itself, not of a
# cross toolchain, whose changelog is of a source of its own.
execute_process(COMMAND dpkg-query --listfiles ${glibc_package} OUTPUT_VARIABLE listed
                COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "[^\n]*/changelog\\.Debian\\.gz" changelog "${listed}")
if(NOT changelog OR NOT EXISTS "${changelog}")
  message(FATAL_ERROR "${glibc_package}, which holds the programs' glibc, has no changelog "
                      "(${changelog}), whose newest entry names the suite that keeps glibc's source")
endif()
execute_process(COMMAND gzip -dc ${changelog} OUTPUT_VARIABLE entry COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "^[^\n]*" entry "${entry}")
literal("${glibc_version}" version_pattern)
if(NOT entry MATCHES "^glibc \\(${version_pattern}\\) ([^ ;]+);")
  message(FATAL_ERROR "The newest entry of ${changelog} is '${entry}', not of glibc "
                      "${glibc_version}: it cannot name the suite that keeps glibc's source")
endif()
set(glibc_suite ${CMAKE_MATCH_1})

get_filename_component(templates ${CMAKE_CURRENT_LIST_DIR} ABSOLUTE)
file(READ ${templates}/static-libraries.in notice)
string(CONFIGURE "${notice}" notice @ONLY)
file(WRITE ${OUTPUT_DIR}/STATIC-LIBRARIES "${notice}")
# For cmake/deb.cmake and cmake/relink-kit.cmake: Built-Using names glibc, whose licence, the LGPL,
# asks that its source stay available, and Static-Built-Using every source whose code is linked in.
file(WRITE ${OUTPUT_DIR}/static-libraries-fields.cmake
     "set(built_using \"${static_glibc}\")\n"
     "set(static_built_using \"${static_gcc}, ${static_glibc}\")\n"
     "set(glibc_package \"${glibc_package}\")\n"
     "set(glibc_version \"${glibc_version}\")\n")
