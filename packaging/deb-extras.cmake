# Run by cpack before it makes each package, in the staging folder: the .deb
# gets the lintian override that says why its program is static.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_SESSION_DEMO_STATIC)
  set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
  file(MAKE_DIRECTORY "${staged}/share/lintian/overrides")
  file(COPY_FILE "${CPACK_SESSION_DEMO_SOURCE_DIR}/packaging/session-demo.lintian-overrides"
       "${staged}/share/lintian/overrides/session-demo")
  # The modes that the install gives, whatever the builder's umask.
  file(CHMOD "${staged}/share/lintian" "${staged}/share/lintian/overrides"
       PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                   WORLD_READ WORLD_EXECUTE)
  file(CHMOD "${staged}/share/lintian/overrides/session-demo"
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
