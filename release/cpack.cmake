# Read by cpack before it packages (CPACK_PROJECT_CONFIG_FILE), and by configuring, to warn at once
# where git cannot tell the time; cpack stops here where static programs have no notice. Every
# entry of the release files carries one time, read when cpack runs, so that a commit made after
# configuring gives them its own: SOURCE_DATE_EPOCH where it is set, else the commit's; an export
# without git metadata, as git archive makes, gives every file the commit's time, so there it is
# that of CMakeLists.txt. Where .git is there but git cannot read it, the time is that of
# CMakeLists.txt too, which in a checkout is when it was checked out: a warning says so.
include_guard(GLOBAL)
block(SCOPE_FOR VARIABLES)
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
  # Static programs go out only with the notice of the code of others that they hold. CPack runs
  # the scripts that make the release files after it has written the archive, and goes on when one
  # fails, so where the build made no notice cpack stops here, before it writes any file.
  if(role STREQUAL "CPACK" AND CPACK_STACKGEN_STATIC
     AND (NOT CPACK_STACKGEN_NOTICE OR NOT EXISTS "${CPACK_STACKGEN_NOTICE}"))
    message(FATAL_ERROR "The programs are linked statically, but the build made no notice of the "
                        "code of others that they hold, which every release file carries: that "
                        "needs Debian's dpkg-query and /usr/share/common-licenses/LGPL-2.1, "
                        "Python 3, and a link by GNU ld, whose maps it reads. No release file is "
                        "written.")
  endif()
endblock()

# tarball(FOLDER FILE) writes FOLDER, under its own name, to the tar.gz archive FILE, the same
# whoever makes it: entries owned by 0/0 with no names, in the order of their names, with the
# modes that the install gives whatever the umask and the time of SOURCE_DATE_EPOCH; gzip -n
# records no name or time.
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
