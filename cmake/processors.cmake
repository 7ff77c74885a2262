# processor(FIELD VALUE): the row of cmake/processors.txt whose FIELD (debian, triplet, name) is
# VALUE, as the variables processor_debian, processor_triplet, processor_name, processor_uname,
# processor_qemu, processor_machine, processor_class, processor_order, processor_flag and
# processor_what; processor_debian is empty where no row has it.
include_guard(GLOBAL)
function(processor field value)
  set(fields debian triplet name uname qemu machine class order flag what)
  file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/processors.txt rows REGEX "^[^# ]")
  foreach(name IN LISTS fields)
    set(processor_${name} "" PARENT_SCOPE)
  endforeach()
  foreach(row IN LISTS rows)
    string(REGEX REPLACE " *\\| *" ";" row "${row}")
    string(STRIP "${row}" row)
    list(FIND fields ${field} at)
    list(GET row ${at} found)
    if(found STREQUAL value)
      foreach(name found IN ZIP_LISTS fields row)
        set(processor_${name} "${found}" PARENT_SCOPE)
      endforeach()
      return()
    endif()
  endforeach()
endfunction()
