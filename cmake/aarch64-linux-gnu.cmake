# Builds for 64-bit Arm (aarch64) with Debian's cross compiler (g++-aarch64-linux-gnu); the tests
# run the programs under qemu-aarch64-static (qemu-user-static).
#
# The GNU C Library is that of Debian's arm64 packages (libc6-dev:arm64, after dpkg
# --add-architecture arm64), which follow Debian's updates, those of the security suite among them,
# and not the cross toolchain's own copy in /usr/aarch64-linux-gnu (libc6-dev-arm64-cross), which
# stays at the version it was built with: its headers, its start files and its static libraries.
# The compiler searches its own copy's headers before those of /usr/include/aarch64-linux-gnu, so
# its search list is given whole, with -nostdinc, without that folder; the start files and
# libraries of /usr/lib/aarch64-linux-gnu are found first with -B and -L. Both are options of the
# project's folder, not CMAKE_CXX_FLAGS_INIT and CMAKE_EXE_LINKER_FLAGS_INIT, so that flags given
# when configuring, such as -DCMAKE_CXX_FLAGS=-g, add to them rather than take their place.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)

set(glibc_lib /usr/lib/aarch64-linux-gnu)
set(glibc_include /usr/include/aarch64-linux-gnu)
set(frozen_include /usr/aarch64-linux-gnu/include)
if(NOT EXISTS ${glibc_lib}/libc.a OR NOT EXISTS ${glibc_include}/gnu/stubs.h)
  message(FATAL_ERROR "The GNU C Library for arm64 is missing: install it with dpkg "
                      "--add-architecture arm64 && apt-get update && apt-get install libc6-dev:arm64")
endif()
# The compiler's search list, as it says it in English (LC_ALL=C): it translates its words where its
# catalogues of messages are installed.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${CMAKE_CXX_COMPILER} -x c++ -E -v /dev/null
                OUTPUT_QUIET ERROR_VARIABLE search COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE ".*#include <...> search starts here:\n(.*)End of search list.*" "\\1" search
                     "${search}")
string(REGEX REPLACE "[ \n]+" ";" search "${search}")
set(includes "")
set(searches_glibc FALSE)
foreach(folder IN LISTS search)
  if(folder)
    file(REAL_PATH ${folder} folder)
    if(folder STREQUAL glibc_include)
      set(searches_glibc TRUE)
    endif()
    if(NOT folder STREQUAL frozen_include)
      list(APPEND includes "SHELL:-isystem ${folder}")
    endif()
  endif()
endforeach()
if(NOT searches_glibc)
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not search ${glibc_include}: ${search}")
endif()
add_compile_options(-nostdinc ${includes})
add_link_options(-B${glibc_lib}/ -L${glibc_lib})
