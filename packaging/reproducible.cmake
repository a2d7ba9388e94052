# Read by cpack before it makes each package (CPACK_PROJECT_CONFIG_FILE):
# the packages are reproducible by default. Where the builder sets no
# SOURCE_DATE_EPOCH, the release's own time stands for it, so that every
# time that cpack writes (the .deb's members, its control and data
# archives) is the release's, whenever and wherever it is built.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_SESSION_DEMO_RELEASE_TIME}")
endif()
