# Keeps the programs linked with the libraries and start files as they are now (cmake -P): an
# upgrade of a package changes its files but gives them the time of the package's build, older than
# the programs, so make alone would not link them again. Two uses:
#
# -DMAP=PROGRAM.map -DRECORD=PROGRAM.inputs -DBUILD_DIR=...: run after each link of the program.
#   Writes to RECORD the SHA-256 sum of each file that the linker's map says it loaded (its LOAD
#   lines), by the path that the map gives, not made shorter, as a folder of it may be a link; but
#   not of the project's own objects: those of the build folder's CMakeFiles/ (the link is made in
#   the build folder, against which a relative path of the map is read), and those that the
#   compiler writes for the link when it optimises there (NAME.ltrans.o), which are gone after it.
#   A cross build's libraries, unpacked in the build folder's sysroot/, are watched like others. The files are those of
#   this link, whatever its kind: crt1.o or rcrt1.o, crtbeginT.o or crtbeginS.o, and a library that
#   was searched but gave nothing, which a change could make give.
# -DRECORDS=... -DOUTPUT=...: run before each link. Writes OUTPUT, which the links depend on, where
#   a file of the records differs now from its sum there, or is gone, naming those files, and where
#   OUTPUT is missing; it is left alone otherwise. There is no record before the first link, which
#   is made anyway.
# The paths are taken to hold no ';' or bracket, which CMake's lists give a meaning.
cmake_policy(VERSION 3.25)
if(DEFINED MAP)
  file(READ ${MAP} text)
  string(FIND "${text}" "\nLinker script and memory map\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "${MAP} is not a map of the linker's: it has no memory map")
  endif()
  string(SUBSTRING "${text}" ${at} -1 text)
  string(REGEX MATCHALL "\nLOAD [^\n]*" loaded "${text}")
  list(TRANSFORM loaded REPLACE "^\nLOAD " "")
  list(REMOVE_ITEM loaded "linker stubs")
  list(REMOVE_DUPLICATES loaded)
  file(REAL_PATH ${BUILD_DIR} build)
  set(sums "")
  foreach(file IN LISTS loaded)
    set(path ${file})
    if(NOT IS_ABSOLUTE ${file})
      set(path ${build}/${file})
    endif()
    file(REAL_PATH ${path} real)
    string(FIND "${real}" "${build}/CMakeFiles/" ours)
    if(ours EQUAL 0 OR file MATCHES "\\.ltrans\\.o$")
      continue()
    endif()
    file(SHA256 ${path} sum)
    string(APPEND sums "${sum}  ${path}\n")
  endforeach()
  file(WRITE ${RECORD} "${sums}")
  return()
endif()

set(changed "")
foreach(record IN LISTS RECORDS)
  if(EXISTS ${record})
    file(STRINGS ${record} lines)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^([0-9a-f]+)  (.*)$" "\\1;\\2" line "${line}")
      list(GET line 0 recorded)
      list(GET line 1 file)
      set(sum gone)
      if(EXISTS ${file})
        file(SHA256 ${file} sum)
      endif()
      if(NOT sum STREQUAL recorded)
        string(APPEND changed "${sum}  ${file}\n")
      endif()
    endforeach()
  endif()
endforeach()
if(changed OR NOT EXISTS ${OUTPUT})
  file(WRITE ${OUTPUT} "${changed}")
endif()
