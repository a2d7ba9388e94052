# Run by cpack after it makes each package: makes the .tar.gz again from the
# same staging folder with every file owned by root (0/0), as a packager's
# tarball should be. CMake's archive generator records the builder's own
# uid and gid, and has no setting for them.
if(NOT CPACK_GENERATOR STREQUAL "TGZ")
  return()
endif()
execute_process(COMMAND tar --version OUTPUT_VARIABLE tar_version ERROR_QUIET)
if(tar_version MATCHES "GNU tar")
  set(as_root --owner=0 --group=0 --numeric-owner --sort=name)
elseif(tar_version MATCHES "bsdtar")
  set(as_root --uid 0 --gid 0 --uname root --gname wheel)
else()
  message(FATAL_ERROR "tar is neither GNU tar nor bsdtar, so the tarball cannot be made root's")
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.tar\\.gz$")
    execute_process(
      COMMAND tar ${as_root} -czf "${package}" "${CPACK_PACKAGE_FILE_NAME}"
      WORKING_DIRECTORY "${CPACK_TOPLEVEL_DIRECTORY}"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
