# Run by cpack after it makes each package: makes the .tar.gz again from the
# same staging folder with every file owned by root (0/0), as a packager's
# tarball should be, and the same bytes from every build of the same
# source: names sorted, each member's time SOURCE_DATE_EPOCH's (the
# release's, packaging/reproducible.cmake) or earlier, modes without the
# builder's umask, and gzip storing no name or time. CMake's archive
# generator records the builder's own uid, gid and times, and has no
# setting for them. bsdtar (macOS) takes no member time, so there only the
# owners are set.
#
# For the .deb, the same again: cpack writes the mode of each member of its
# ar archive (debian-binary, control.tar.gz, data.tar.gz) as the builder's
# umask left it, and has no setting for it; each is made 100644, as
# dpkg-deb writes them.
if(CPACK_GENERATOR STREQUAL "DEB")
  foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.deb$")
      continue()
    endif()
    # After the 8-byte magic, each member: a 60-byte header (the mode at
    # byte 40, 8 bytes; the size at byte 48, 10 bytes), then its bytes,
    # padded to an even count.
    file(SIZE "${package}" archive_size)
    set(at 8)
    while(at LESS archive_size)
      file(READ "${package}" header OFFSET ${at} LIMIT 60)
      string(SUBSTRING "${header}" 48 10 member_size)
      string(STRIP "${member_size}" member_size)
      math(EXPR mode_at "${at} + 40")
      execute_process(
        COMMAND sh -c "printf '100644  ' | dd of=\"$1\" bs=1 seek=\"$2\" conv=notrunc status=none"
                sh "${package}" ${mode_at}
        COMMAND_ERROR_IS_FATAL ANY)
      math(EXPR at "${at} + 60 + ${member_size} + (${member_size} % 2)")
    endwhile()
  endforeach()
  return()
endif()
if(NOT CPACK_GENERATOR STREQUAL "TGZ")
  return()
endif()
execute_process(COMMAND tar --version OUTPUT_VARIABLE tar_version ERROR_QUIET)
if(tar_version MATCHES "GNU tar")
  set(as_root --owner=0 --group=0 --numeric-owner --sort=name "--mode=u+rwX,go+rX,go-w"
      "--mtime=@$ENV{SOURCE_DATE_EPOCH}" --clamp-mtime)
elseif(tar_version MATCHES "bsdtar")
  set(as_root --uid 0 --gid 0 --uname root --gname wheel)
else()
  message(FATAL_ERROR "tar is neither GNU tar nor bsdtar, so the tarball cannot be made root's")
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.tar\\.gz$")
    execute_process(
      COMMAND tar ${as_root} -cf - "${CPACK_PACKAGE_FILE_NAME}"
      COMMAND gzip -9 -n
      OUTPUT_FILE "${package}"
      WORKING_DIRECTORY "${CPACK_TOPLEVEL_DIRECTORY}"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
