# Included when configuring a release build for another processor (release/cross.cmake): fetches
# the processor's own Debian packages of the C library, the kernel's headers and GCC's runtime, at
# the versions that apt offers for it, into debian/ of the build folder, and unpacks them into
# sysroot/ as dpkg would install them. The cross toolchain's own copies stay at the versions that it
# was built with, so the programs are compiled with the headers of sysroot/ alone and linked with its
# start files and libraries first. The packages are unpacked, not installed: dpkg installs the C
# library of several processors only at one version, and Debian's security suite does not update
# every processor at once.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpversion OUTPUT_VARIABLE gcc_major
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "[.].*" "" gcc_major "${gcc_major}")
set(debian_arch ${STACKGEN_DEBIAN_ARCH})
# gcc-N-base holds the copyright file to which the other packages of GCC link their own.
set(debian_packages libc6-dev linux-libc-dev libgcc-${gcc_major}-dev libstdc++-${gcc_major}-dev
                    gcc-${gcc_major}-base)
set(STACKGEN_DEBIAN_DIR ${CMAKE_BINARY_DIR}/debian)
set(STACKGEN_SYSROOT ${CMAKE_BINARY_DIR}/sysroot)
set(fetched ${CMAKE_BINARY_DIR}/debian.new)
file(REMOVE_RECURSE ${fetched})
file(MAKE_DIRECTORY ${fetched})
# Each package of the processor's, PACKAGE:ARCH, but one that Debian builds once for every
# processor (Architecture: all), by its name alone: Debian 13's linux-libc-dev, which holds the
# kernel's headers of every processor, each in the folder of its multiarch tuple.
set(wanted "")
foreach(package IN LISTS debian_packages)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C
                          apt-cache show --no-all-versions ${package}
                  OUTPUT_VARIABLE fields ERROR_QUIET)
  if(fields MATCHES "\nArchitecture: all\n")
    list(APPEND wanted ${package})
  else()
    list(APPEND wanted ${package}:${debian_arch})
  endif()
endforeach()
list(JOIN debian_packages " " shown)
message(STATUS "Fetching the ${debian_arch} packages ${shown}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C apt-get download ${wanted}
                WORKING_DIRECTORY ${fetched} RESULT_VARIABLE failed ERROR_VARIABLE why
                OUTPUT_QUIET)
if(failed)
  # The suites of apt's lists name the architectures that they carry: where none carries this one,
  # Debian does not release for it, and no dpkg --add-architecture helps.
  execute_process(COMMAND apt-config shell lists Dir::State::lists/d OUTPUT_VARIABLE lists)
  string(REGEX REPLACE "^lists='(.*)'\n?$" "\\1" lists "${lists}")
  file(GLOB releases "${lists}*Release")
  set(suites "")
  set(debian "")
  set(carried FALSE)
  foreach(release IN LISTS releases)
    file(STRINGS ${release} fields REGEX "^(Origin|Version|Codename|Architectures): ")
    if(fields MATCHES "Codename: ([^;]*)")
      list(APPEND suites ${CMAKE_MATCH_1})
    endif()
    if(fields MATCHES "Origin: Debian;Version: ([0-9]+)")
      list(APPEND debian "Debian ${CMAKE_MATCH_1}")
    endif()
    if(fields MATCHES "Architectures: ([^;]* )?${debian_arch}( |;|$)")
      set(carried TRUE)
    endif()
  endforeach()
  list(JOIN wanted " " wanted)
  list(JOIN suites ", " suites)
  list(REMOVE_DUPLICATES debian)
  list(JOIN debian " and " debian)
  if(suites AND NOT carried)
    message(FATAL_ERROR "apt-get download ${wanted} failed: ${why}${debian} has no ${debian_arch} "
                        "packages: no suite of apt's lists (${suites}) carries them, so no release "
                        "can be built on them.")
  endif()
  message(FATAL_ERROR "apt-get download ${wanted} failed: ${why}The ${debian_arch} packages need "
                      "dpkg --add-architecture ${debian_arch} && apt-get update, as root.")
endif()
# Package files are named by their versions: where they are those unpacked before, sysroot/ is
# kept. Else they are unpacked anew, each file with the time of unpacking, so that make compiles
# again what includes a changed header; sysroot.new/ takes sysroot/'s place once it is whole.
file(GLOB old RELATIVE ${STACKGEN_DEBIAN_DIR} ${STACKGEN_DEBIAN_DIR}/*.deb)
file(GLOB new RELATIVE ${fetched} ${fetched}/*.deb)
if(old STREQUAL new AND IS_DIRECTORY ${STACKGEN_SYSROOT})
  file(REMOVE_RECURSE ${fetched})
else()
  list(JOIN new " " files)
  message(STATUS "Unpacking ${files} into ${STACKGEN_SYSROOT}")
  set(unpacked ${STACKGEN_SYSROOT}.new)
  file(REMOVE_RECURSE ${unpacked})
  file(MAKE_DIRECTORY ${unpacked})
  foreach(deb IN LISTS new)
    execute_process(COMMAND dpkg-deb --fsys-tarfile ${fetched}/${deb}
                    COMMAND tar -x --touch -C ${unpacked}
                    RESULTS_VARIABLE results)
    if(NOT results STREQUAL "0;0")
      message(FATAL_ERROR "Unpacking ${deb} into ${unpacked} failed: ${results}")
    endif()
  endforeach()
  file(REMOVE_RECURSE ${STACKGEN_DEBIAN_DIR} ${STACKGEN_SYSROOT})
  file(RENAME ${unpacked} ${STACKGEN_SYSROOT})
  file(RENAME ${fetched} ${STACKGEN_DEBIAN_DIR})
endif()

# The search list of the processor's own compiler, each folder in sysroot/, and the folders of the
# start files and libraries: GCC's named by the triplet, the C library's by Debian's multiarch
# tuple, which may differ (i686-linux-gnu, i386-linux-gnu).
execute_process(COMMAND dpkg-architecture -a${debian_arch} -qDEB_HOST_MULTIARCH
                OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                COMMAND_ERROR_IS_FATAL ANY)
set(gcc_lib ${STACKGEN_SYSROOT}/usr/lib/gcc/${STACKGEN_TRIPLET}/${gcc_major})
set(lib ${STACKGEN_SYSROOT}/usr/lib/${multiarch})
set(include ${STACKGEN_SYSROOT}/usr/include)
set(includes "")
foreach(folder ${include}/c++/${gcc_major} ${include}/${multiarch}/c++/${gcc_major}
               ${include}/c++/${gcc_major}/backward ${gcc_lib}/include ${include}/${multiarch}
               ${include})
  if(NOT IS_DIRECTORY ${folder})
    message(FATAL_ERROR "${folder} is missing from the ${debian_arch} packages ${shown}")
  endif()
  list(APPEND includes -isystem${folder}) # one argument, whatever the folder's name holds
endforeach()
foreach(file ${lib}/libc.a ${lib}/crti.o ${gcc_lib}/libgcc.a)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} is missing from the ${debian_arch} packages ${shown}")
  endif()
endforeach()
add_compile_options(-nostdinc ${includes})
# Named relative to the build folder, where the link runs, so that the link command names no
# folder of the build: record-link writes them for the relink kit as folders of "$sysroot".
# A library that is a linker script names its files by the paths at which they are installed, as
# glibc 2.41's libm.a of arm64 names libm-2.41.a and libmvec.a: ld takes them from sysroot/, its
# sysroot, where the script is in it.
file(RELATIVE_PATH gcc_lib ${CMAKE_BINARY_DIR} ${gcc_lib})
file(RELATIVE_PATH lib ${CMAKE_BINARY_DIR} ${lib})
file(RELATIVE_PATH sysroot ${CMAKE_BINARY_DIR} ${STACKGEN_SYSROOT})
add_link_options(-B${gcc_lib}/ -B${lib}/ -L${gcc_lib} -L${lib} -Wl,--sysroot=${sysroot})
