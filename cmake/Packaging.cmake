# The Debian package that an update installs: "cpack -G DEB" in the build folder.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "corvilo")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Corvilo developers <dev@corvilo.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Mobile-broadband connection manager")
set(CPACK_DEBIAN_PACKAGE_NAME "corvilo")
# The programs look for their files under the prefix they were built for.
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6widgets6, libqt6network6, libqt6dbus6, libplist3, libsqlite3-0, libssl3, pkexec | policykit-1")
include(CPack)
