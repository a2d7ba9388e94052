# Run by cpack before it makes each package, in the staging folder: the .deb
# gets the lintian override that says why its program is static.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_SESSION_DEMO_STATIC)
  set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
  file(MAKE_DIRECTORY "${staged}/share/lintian/overrides")
  file(COPY_FILE "${CPACK_SESSION_DEMO_SOURCE_DIR}/packaging/session-demo.lintian-overrides"
       "${staged}/share/lintian/overrides/session-demo")
endif()
