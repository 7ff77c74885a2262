# The time of every entry of the release archive, read when the archive is made. CPack includes
# this file before it makes the archive (CPACK_PROJECT_CONFIG_FILE) and sets SOURCE_DATE_EPOCH to
# the time, which cmake/archive.cmake gives the entries, so a commit made after configuring gives
# the archive its own time. Configuring includes it too, only to warn at once where git cannot
# tell the time.
#
# Archives of one commit are byte for byte the same: their files carry the commit's time, unless
# SOURCE_DATE_EPOCH says otherwise. A clone has it from git; an export without git metadata, as
# git archive makes, gives every file the commit's time, so there it is that of CMakeLists.txt.
# Where git cannot read the clone (git missing, or a checkout owned by another user), the time is
# that of CMakeLists.txt too, but a checkout gives it the time it was checked out: a warning says
# so, unless SOURCE_DATE_EPOCH is set.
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
endblock()
