# Included by cmake/archive.cmake and cmake/relink-kit.cmake, which CPack runs: tarball(FOLDER FILE)
# writes the folder FOLDER, under its own name, to the gzip-compressed tar archive FILE, the same
# whoever makes it: GNU tar records every entry owned by 0/0 with no user or group names, in the
# order of their names, with the modes that the install gives whatever the umask, and with the
# time of SOURCE_DATE_EPOCH (cmake/archive-time.cmake); gzip -n records no file name or time.
include_guard(GLOBAL)
if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is '$ENV{SOURCE_DATE_EPOCH}', not a time in seconds")
endif()

function(tarball folder file)
  get_filename_component(parent ${folder} DIRECTORY)
  get_filename_component(top ${folder} NAME)
  execute_process(COMMAND tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner
                          --mtime=@$ENV{SOURCE_DATE_EPOCH} --mode=u=rwX,go=rX -C ${parent} ${top}
                  COMMAND gzip -9 -n
                  OUTPUT_FILE ${file}
                  COMMAND_ERROR_IS_FATAL ANY)
endfunction()
