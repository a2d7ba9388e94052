# The uninstall target: removes what each real install from this build
# folder put in its prefix, as cmake/install-record.cmake recorded it: each
# file installed, then each folder the install made, where it is empty by
# then. Nothing else is touched: a file that the install did not put there,
# and a folder that was there before, stay. Run by
# `cmake --build BUILD --target uninstall`, with SESSION_DEMO_RECORDS set.
file(GLOB records "${SESSION_DEMO_RECORDS}/*.cmake")
if(NOT records)
  message(STATUS "Nothing to uninstall: no install from this build folder is recorded")
  return()
endif()
foreach(record IN LISTS records)
  include("${record}")
  message(STATUS "Uninstalling from ${prefix}")
  foreach(file IN LISTS files)
    if(IS_SYMLINK "${file}" OR EXISTS "${file}")
      file(REMOVE "${file}")
      message(STATUS "Removed: ${file}")
    else()
      message(STATUS "Already gone: ${file}")
    endif()
  endforeach()
  # Deepest first, so that a folder's own folders go before it.
  list(SORT folders ORDER DESCENDING)
  foreach(folder IN LISTS folders)
    if(IS_DIRECTORY "${folder}")
      file(GLOB left LIST_DIRECTORIES true "${folder}/*" "${folder}/.[!.]*")
      if(left)
        message(STATUS "Kept, not empty: ${folder}")
      else()
        # Empty, as the check above showed: nothing but the folder goes.
        file(REMOVE_RECURSE "${folder}")
        message(STATUS "Removed: ${folder}/")
      endif()
    endif()
  endforeach()
  file(REMOVE "${record}")
endforeach()
