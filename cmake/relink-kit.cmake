# Run by CPack after cmake/archive.cmake (CPACK_POST_BUILD_SCRIPTS), where the programs are linked
# statically: makes the relink kit, NAME-VERSION-Linux-PROCESSOR-relink.tar.gz, and its SHA-256 sum
# in a .sha256 file, beside the release archive. The GNU C Library's licence asks that whoever gets
# a program linked statically with it can change the library and link the program again; the kit
# holds what that needs of this project, which only this build can give:
#   objects/  the object files of both programs, as the build compiled them;
#   relink    a script that links them with the build's own link command, kept by the linker
#             launcher cmake/record-link, with the GNU C Library of a folder that the user names
#             or with the system's, and strips them as the release does (cmake/relink.in);
#   README    how to use it (doc/RELINK).
# With the build's own libraries and tools, the script gives the archive's programs, byte for byte.
# The kit is the same whoever builds it (cmake/tarball.cmake), and names no folder of the build.
if(NOT CPACK_STACKGEN_NOTICE)
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/tarball.cmake)
get_filename_component(source_dir ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(build ${CPACK_STACKGEN_BUILD_DIR})
set(kit ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_STACKGEN_KIT})
file(REMOVE_RECURSE ${kit})
file(MAKE_DIRECTORY ${kit}/objects)

# An argument of the script's command line: in single quotes, each of its own written '\''.
function(quoted argument out)
  string(REPLACE "'" "'\\''" argument "${argument}")
  set(${out} "'${argument}'" PARENT_SCOPE)
endfunction()

# Each program's link command, one argument a line: the compiler, then its arguments. The objects
# of the build folder are copied into the kit and named there; the output and the map go to the
# current folder. CMake's lists give ';', '\' and unbalanced brackets a meaning of their own, so
# these are marked by control characters while the text is split into arguments.
string(ASCII 1 semicolon)
string(ASCII 2 backslash)
string(ASCII 3 open)
string(ASCII 4 close)
function(split text out)
  string(REPLACE ";" "${semicolon}" text "${text}")
  string(REPLACE "\\" "${backslash}" text "${text}")
  string(REPLACE "[" "${open}" text "${text}")
  string(REPLACE "]" "${close}" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
function(unmarked text out)
  string(REPLACE "${semicolon}" ";" text "${text}")
  string(REPLACE "${backslash}" "\\" text "${text}")
  string(REPLACE "${open}" "[" text "${text}")
  string(REPLACE "${close}" "]" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(compiler "")
set(links "")
foreach(program stackgen sqsearch)
  file(READ ${build}/${program}.link command)
  split("${command}" command)
  list(POP_FRONT command program_compiler)
  unmarked("${program_compiler}" program_compiler)
  if(compiler AND NOT compiler STREQUAL program_compiler)
    message(FATAL_ERROR "The programs are linked by two compilers: ${compiler}, ${program_compiler}")
  endif()
  set(compiler "${program_compiler}")
  set(line "link ${program}")
  set(output FALSE)
  foreach(argument IN LISTS command)
    unmarked("${argument}" argument)
    if(output)
      set(argument ${program})
      set(output FALSE)
    elseif(argument STREQUAL "-o")
      set(output TRUE)
    elseif(argument MATCHES "^-Wl,-Map=")
      set(argument -Wl,-Map=${program}.map)
    endif()
    get_filename_component(path "${argument}" ABSOLUTE BASE_DIR ${build})
    string(FIND "${path}" "${build}/" in_build)
    if(argument MATCHES "\\.o$" AND in_build EQUAL 0 AND EXISTS "${path}")
      get_filename_component(name "${path}" NAME)
      if(NOT DEFINED object_${name})
        set(object_${name} "${path}")
        file(COPY_FILE "${path}" ${kit}/objects/${name})
      elseif(NOT object_${name} STREQUAL path)
        message(FATAL_ERROR "Two objects of the programs are named ${name}: ${path}, "
                            "${object_${name}}")
      endif()
      string(APPEND line " \"\$kit/objects/${name}\"")
    else()
      quoted("${argument}" argument)
      string(APPEND line " ${argument}")
    endif()
  endforeach()
  string(APPEND links "${line}\n")
endforeach()
string(REGEX REPLACE "\n$" "" links "${links}")
quoted("${compiler}" quoted_compiler)
quoted("${CPACK_STACKGEN_STRIP}" quoted_strip)
configure_file(${CMAKE_CURRENT_LIST_DIR}/relink.in ${kit}/relink @ONLY)
file(CHMOD ${kit}/relink FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                           GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The README names the compiler and the GNU C Library that the release was linked with.
include(${build}/static-libraries-fields.cmake)
set(archive ${CPACK_PACKAGE_FILE_NAME}.tar.gz)
# The compiler's and the linker's versions, the first line of what each says of it.
execute_process(COMMAND ${compiler} --version OUTPUT_VARIABLE compiler_version
                COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "^[^\n]*" compiler_version "${compiler_version}")
execute_process(COMMAND ${compiler} -print-prog-name=ld OUTPUT_VARIABLE linker
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(REAL_PATH ${linker} linker)
execute_process(COMMAND ${linker} --version OUTPUT_VARIABLE linker_version
                COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "^[^\n]*" linker_version "${linker_version}")
configure_file(${source_dir}/doc/RELINK ${kit}/README @ONLY)

set(file ${CPACK_PACKAGE_DIRECTORY}/${CPACK_STACKGEN_KIT}.tar.gz)
tarball(${kit} ${file})
file(SHA256 ${file} sum)
file(WRITE ${file}.sha256 "${sum}  ${CPACK_STACKGEN_KIT}.tar.gz\n")
message(STATUS "Relink kit: ${file}")
