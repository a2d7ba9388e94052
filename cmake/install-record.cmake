# Included by the install (cmake --install), twice: first with
# SESSION_DEMO_RECORD_STAGE "before", then "after". It keeps a record of
# each real install in the build folder, which the uninstall target
# (cmake/uninstall.cmake) reads: every file installed, and every folder the
# install made that was not there before. cmake's own install_manifest.txt
# will not do: cpack's staging installs write it too, and it names no
# folder. cpack's staging installs (into _CPack_Packages) are not recorded.
#
# Set by the install rules: SESSION_DEMO_RECORD_STAGE, SESSION_DEMO_RECORDS
# (the record's folder) and SESSION_DEMO_INSTALLED_FOLDERS (the folders,
# relative to the prefix, that hold what is installed).
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
if(root MATCHES "/_CPack_Packages/")
  return()
endif()
cmake_path(NORMAL_PATH root)
string(MAKE_C_IDENTIFIER "${root}" name)
set(record "${SESSION_DEMO_RECORDS}/${name}.cmake")
if(SESSION_DEMO_RECORD_STAGE STREQUAL "before")
  # Each folder that holds what is installed, and each of its parents
  # within the prefix, that is not there yet.
  set(made "")
  foreach(folder IN LISTS SESSION_DEMO_INSTALLED_FOLDERS)
    while(NOT folder STREQUAL "" AND NOT folder STREQUAL ".")
      if(NOT EXISTS "${root}/${folder}")
        list(APPEND made "${root}/${folder}")
      endif()
      cmake_path(GET folder PARENT_PATH folder)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES made)
  set_property(GLOBAL PROPERTY session_demo_made_folders "${made}")
  return()
endif()
# After: what this install put there, added to what earlier installs into
# the same prefix did.
get_property(made GLOBAL PROPERTY session_demo_made_folders)
set(files "")
set(folders "")
if(EXISTS "${record}")
  include("${record}")
endif()
foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  list(APPEND files "$ENV{DESTDIR}${file}")
endforeach()
list(APPEND folders ${made})
list(REMOVE_DUPLICATES files)
list(REMOVE_DUPLICATES folders)
file(MAKE_DIRECTORY "${SESSION_DEMO_RECORDS}")
file(WRITE "${record}"
     "# What cmake --install put into ${root}, for the uninstall target.\n"
     "set(prefix [==[${root}]==])\nset(files [==[${files}]==])\nset(folders [==[${folders}]==])\n")
message(STATUS "Recorded for the uninstall target: ${record}")
