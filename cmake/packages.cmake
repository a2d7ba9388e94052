# Install, page and packages. Makes the manual page from its template, with
# the release's date and version, and the copyright and changelog in
# Debian's forms; installs the program, the page, the copyright and the
# changelog in the standard layout; and sets up cpack's .tar.gz and, where
# dpkg is there, .deb, both reproducible (packaging/).
include(GNUInstallDirs)
# The release's date as the page gives it ("December 24, 2026"): string(TIMESTAMP)
# formats SOURCE_DATE_EPOCH where it is set.
set(saved_source_date_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${SESSION_DEMO_RELEASE_TIME})
string(TIMESTAMP SESSION_DEMO_PAGE_DATE "%B %d, %Y" UTC)
string(REGEX REPLACE " 0([1-9]), " " \\1, " SESSION_DEMO_PAGE_DATE "${SESSION_DEMO_PAGE_DATE}")
string(TIMESTAMP SESSION_DEMO_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(DEFINED saved_source_date_epoch AND NOT saved_source_date_epoch STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} "${saved_source_date_epoch}")
else()
  # Unset, not empty: compilers refuse an empty SOURCE_DATE_EPOCH.
  unset(ENV{SOURCE_DATE_EPOCH})
endif()
configure_file(man/session-demo.1.in ${CMAKE_CURRENT_BINARY_DIR}/man/session-demo.1 @ONLY)

# The licence in Debian's machine-readable copyright format, from LICENSE.
file(STRINGS LICENSE licence_lines)
set(licence_text "")
foreach(line IN LISTS licence_lines)
  if(line STREQUAL "")
    string(APPEND licence_text " .\n")
  else()
    string(APPEND licence_text " ${line}\n")
  endif()
endforeach()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/doc/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: ${PROJECT_NAME}\n\n"
     "Files: *\nCopyright: 2026 The session-demo authors\nLicense: Expat\n${licence_text}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog
     "${PROJECT_NAME} (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${PROJECT_VERSION}.\n\n"
     " -- ${SESSION_DEMO_MAINTAINER}  ${SESSION_DEMO_CHANGELOG_DATE}\n")
# The page and the changelog compressed as Debian ships them: gzip -9, with
# no name or time stored, so that a build gives the same bytes every time.
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/man/session-demo.1.gz ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz
  COMMAND gzip -9 -n -k -f man/session-demo.1 doc/changelog
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/man/session-demo.1 ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  VERBATIM)
add_custom_target(compressed_docs ALL DEPENDS
  ${CMAKE_CURRENT_BINARY_DIR}/man/session-demo.1.gz ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz)

# Folders made by the install get the same modes whatever the builder's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Each real install is recorded for the uninstall target
# (cmake/uninstall-target.cmake): first the folders it will make.
session_demo_record_install(before)
install(TARGETS session-demo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The compiler's notes of its version (.comment) are of no use to a user.
if(CMAKE_OBJCOPY AND NOT APPLE)
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/session-demo\"
                  COMMAND_ERROR_IS_FATAL ANY)")
endif()
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/session-demo.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/doc/copyright ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Then what it put there.
session_demo_record_install(after)

# Packages of what is installed: `cpack` in a build folder makes a .tar.gz,
# and a .deb where dpkg is there to name the architecture.
set(CPACK_PACKAGE_VENDOR "The session-demo authors")
set(CPACK_PACKAGE_CONTACT "${SESSION_DEMO_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
# Under 80 columns a line, as Debian's tools show it.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "session-demo creates one session in a store held in memory, under a\n"
       "random, unguessable 36-character identifier read from /dev/urandom;\n"
       "replaces the session's data with a table that names a website; reads\n"
       "it back; and reports each stage as a timestamped line on standard\n"
       "error, in the local time that TZ names, read from the system's zone\n"
       "database by the program itself.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_GENERATOR TGZ)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/packaging/reproducible.cmake)
set(CPACK_SESSION_DEMO_RELEASE_TIME ${SESSION_DEMO_RELEASE_TIME})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb-extras.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/normalise-packages.cmake)
set(CPACK_SESSION_DEMO_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
set(CPACK_SESSION_DEMO_STATIC ${SESSION_DEMO_STATIC})
find_program(SESSION_DEMO_DPKG dpkg)
mark_as_advanced(SESSION_DEMO_DPKG)
if(SESSION_DEMO_DPKG)
  list(APPEND CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SESSION_DEMO_MAINTAINER}")
  # The static program needs nothing; a dynamic one, the libraries it links.
  if(NOT SESSION_DEMO_STATIC)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()
include(CPack)
