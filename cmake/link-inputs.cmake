# Run by every build of static programs (cmake -P): writes to OUTPUT the SHA-256 sum of each of
# FILES, the libraries and start files that the programs may hold, only when they differ from
# what OUTPUT holds, so that OUTPUT is newer than the programs, which are then linked again, only
# when one of those files has changed.
set(sums "")
foreach(file IN LISTS FILES)
  file(SHA256 ${file} sum)
  string(APPEND sums "${sum}  ${file}\n")
endforeach()
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL sums)
  file(WRITE ${OUTPUT} "${sums}")
endif()
