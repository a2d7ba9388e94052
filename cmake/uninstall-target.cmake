# The uninstall. Each real install from this build folder records, in the
# build folder, every file it put in its prefix and every folder inside the
# prefix that it made (cmake/install-record.cmake); the uninstall target
# removes those files, then those folders where they are empty, and nothing
# else (cmake/uninstall.cmake). cmake/packages.cmake brackets its install
# rules with session_demo_record_install(before) and (after).

# Adds the install rule that records what an install does: `before` the
# other rules, the folders it will make; `after` them, what it put there.
function(session_demo_record_install stage)
  install(CODE "
    set(SESSION_DEMO_RECORD_STAGE ${stage})
    set(SESSION_DEMO_RECORDS [==[${CMAKE_CURRENT_BINARY_DIR}/install-records]==])
    set(SESSION_DEMO_INSTALLED_FOLDERS [==[${CMAKE_INSTALL_BINDIR};${CMAKE_INSTALL_MANDIR}/man1;${CMAKE_INSTALL_DOCDIR}]==])
    include([==[${CMAKE_CURRENT_SOURCE_DIR}/cmake/install-record.cmake]==])")
endfunction()

# Removes what the installs from this build folder put in their prefixes.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DSESSION_DEMO_RECORDS=${CMAKE_CURRENT_BINARY_DIR}/install-records
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/uninstall.cmake
  COMMENT "Removing what cmake --install put in place"
  VERBATIM)
