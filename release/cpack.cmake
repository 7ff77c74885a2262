# Read by cpack before it packages (CPACK_PROJECT_CONFIG_FILE), and by configuring to warn at once.
include_guard(GLOBAL)
# glibc_source_files(VARIABLE VERSION) sets VARIABLE to NAME;SHA256;NAME;SHA256... of the files of
# glibc's source package VERSION, the .dsc file and the archives that it names, as the source
# entries (deb-src) of apt's sources give them; where apt has none, or gives no SHA-256 of one, it
# stops, before any release file.
function(glibc_source_files variable version)
  # Each file as 'URI' NAME SIZE HASH, HASH SHA256:SUM where apt knows that sum, else another or
  # none.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C
                          apt-get source --print-uris glibc=${version}
                  OUTPUT_VARIABLE uris ERROR_VARIABLE why RESULT_VARIABLE failed)
  string(REGEX MATCHALL "\n'[^'\n]+' [^ \n]+ [0-9]+( [^ \n]*)?" entries "\n${uris}")
  string(CONCAT how "add to apt's sources a deb-src entry of each suite of its deb entries, run "
                "apt-get update as root, and cpack again. No release file is written.")
  if(failed OR NOT entries MATCHES "[.]dsc ")
    string(REGEX REPLACE "\n.*" "" why "${why}")
    message(FATAL_ERROR "apt knows no source package glibc ${version} (apt-get source: ${why}), "
                        "whose files' SHA-256 the written offer gives: ${how}")
  endif()
  set(sums "")
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "' ([^ ]+) [0-9]+ SHA256:([0-9a-f]+)$")
      string(REGEX MATCH "' ([^ ]+) " _ "${entry}")
      message(FATAL_ERROR "apt names the source files of glibc ${version}, but gives no SHA256: "
                          "hash of ${CMAKE_MATCH_1}, which the written offer gives: ${how}")
    endif()
    list(APPEND sums ${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endforeach()
  set(${variable} ${sums} PARENT_SCOPE)
endfunction()

# Every entry of the release files carries one time, read when cpack runs: SOURCE_DATE_EPOCH, else
# the commit's, else, as in an export, that of CMakeLists.txt. Where .git is there but git cannot
# read it, a warning says that this time is the checkout's.
block(SCOPE_FOR VARIABLES PROPAGATE glibc_source_sums)
  get_filename_component(source_dir ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
  set(commit_time "")
  if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND EXISTS ${source_dir}/.git)
    execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${source_dir}
                    RESULT_VARIABLE git_status OUTPUT_VARIABLE commit_time ERROR_VARIABLE git_error
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
    if(NOT git_status EQUAL 0 OR NOT commit_time MATCHES "^[0-9]+$")
      set(commit_time "")
      string(REGEX REPLACE "\n.*" "" git_error "${git_error}")
      if(NOT git_error)
        set(git_error ${git_status})
      endif()
      message(WARNING "git cannot tell the commit's time (git log: ${git_error}). "
                      "The release archive takes the time of CMakeLists.txt instead, which in a "
                      "checkout is when it was checked out, so the archives of two checkouts "
                      "differ. Set SOURCE_DATE_EPOCH to the commit's time, in seconds since "
                      "1970, to make the same archive.")
    endif()
  endif()
  get_property(role GLOBAL PROPERTY CMAKE_ROLE)
  if(role STREQUAL "CPACK" AND NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    if(NOT commit_time)
      file(TIMESTAMP ${source_dir}/CMakeLists.txt commit_time %s UTC)
    endif()
    set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
  endif()
  # Static programs go out only with their notice. cpack goes on when a script that writes a
  # release file fails, so without a notice it stops here, before any file.
  if(role STREQUAL "CPACK" AND CPACK_STACKGEN_STATIC
     AND (NOT CPACK_STACKGEN_NOTICE OR NOT EXISTS "${CPACK_STACKGEN_NOTICE}"))
    message(FATAL_ERROR "The programs are linked statically, but the build made no notice of the "
                        "code of others that they hold, which every release file carries: that "
                        "needs Debian's dpkg-query and /usr/share/common-licenses/LGPL-2.1 and "
                        "GPL-3, Python 3, and a link by GNU ld, whose maps it reads. No release "
                        "file is written.")
  endif()
  # Nor without their bill of materials, which a build on Debian 12 leaves to the Debian 13 root.
  if(role STREQUAL "CPACK" AND CPACK_STACKGEN_STATIC AND CPACK_STACKGEN_NOTICE
     AND NOT EXISTS "${CPACK_STACKGEN_BOM}")
    message(FATAL_ERROR "The programs are linked statically, but ${CPACK_STACKGEN_BOM}, their "
                        "bill of materials, is missing: python3 release/bom.py "
                        "${CPACK_STACKGEN_BUILD_DIR} writes it where Debian 13's "
                        "python3-cyclonedx-lib and python3-jsonschema are installed, as "
                        "release/in-root does. No release file is written.")
  endif()
  # Nor where apt cannot give the sums of glibc's source files, which the written offer lists:
  # offer.cmake takes them from glibc_source_sums.
  if(role STREQUAL "CPACK" AND CPACK_STACKGEN_STATIC AND CPACK_STACKGEN_NOTICE)
    include(${CPACK_STACKGEN_BUILD_DIR}/static-libraries-fields.cmake)
    glibc_source_files(glibc_source_sums ${glibc_version})
  endif()
endblock()

# tarball(FOLDER FILE) writes FOLDER to the tar.gz archive FILE, the same whoever makes it: entries
# 0/0's, by name, with the install's modes and the time of SOURCE_DATE_EPOCH; gzip -n adds none.
function(tarball folder file)
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is '$ENV{SOURCE_DATE_EPOCH}', not a time in seconds")
  endif()
  get_filename_component(parent ${folder} DIRECTORY)
  get_filename_component(top ${folder} NAME)
  execute_process(COMMAND tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner
                          --mtime=@$ENV{SOURCE_DATE_EPOCH} --mode=u=rwX,go=rX -C ${parent} ${top}
                  COMMAND gzip -9 -n
                  OUTPUT_FILE ${file}
                  COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# checksum(FILE) writes FILE.sha256 beside it, as sha256sum -c reads it.
function(checksum file)
  file(SHA256 ${file} sum)
  get_filename_component(name ${file} NAME)
  file(WRITE ${file}.sha256 "${sum}  ${name}\n")
endfunction()
