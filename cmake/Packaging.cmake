# SPDX-License-Identifier: GPL-2.0-or-later
# The Debian package that an update installs: "cpack -G DEB" in a build folder configured with
# -DCMAKE_INSTALL_PREFIX=/usr (scripts/install-test.sh builds it with Debian's build flags).
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Packaging: the prefix is ${CMAKE_INSTALL_PREFIX}; the Debian package is built with /usr")
endif()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "corvilo")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Corvilo developers <dev@corvilo.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mobile-broadband connection manager")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Corvilo finds and identifies a plugged-in cellular modem, unlocks the SIM,
picks the operator's data settings, dials a PPP connection through a root
daemon run by systemd, shows and accounts the traffic, and handles SMS and GPS.")
set(CPACK_DEBIAN_PACKAGE_NAME "corvilo")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://corvilo.org")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")

# Libraries from dpkg-shlibdeps (our own private ones found in the build tree), and the programs
# the code runs: pppd, zip (support report), xdg-utils (pages, mail), Qt's TIFF image plug-in,
# pkexec where systemd does not run, and the package scripts' helpers.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
get_property(corvilo_library_dirs GLOBAL PROPERTY CORVILO_LIBRARY_BUILD_DIRS)
list(REMOVE_DUPLICATES corvilo_library_dirs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${corvilo_library_dirs})
set(CPACK_DEBIAN_PACKAGE_DEPENDS "dbus, ppp, zip, xdg-utils, qt6-image-formats-plugins, pkexec")
set(CPACK_DEBIAN_PACKAGE_PREDEPENDS "init-system-helpers (>= 1.54~)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libglib2.0-bin, qt6-wayland, udev")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

# Stripped programs; their debug symbols in corvilo-dbgsym.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)

# Package scripts as Debian's own helpers write them, and the configuration files.
set(corvilo_debian_dir ${PROJECT_BINARY_DIR}/debian)
foreach(script postinst prerm postrm)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/${script}.in ${corvilo_debian_dir}/${script} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
# Every file installed under /etc is a conffile; the list is made from the staged files.
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/conffiles.cmake.in ${corvilo_debian_dir}/conffiles.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${corvilo_debian_dir}/conffiles.cmake)
file(TOUCH ${corvilo_debian_dir}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${corvilo_debian_dir}/postinst ${corvilo_debian_dir}/prerm ${corvilo_debian_dir}/postrm ${corvilo_debian_dir}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Copyright and changelog in the package's documentation folder.
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${corvilo_debian_dir}/changelog @ONLY)
add_custom_command(OUTPUT ${corvilo_debian_dir}/changelog.gz
  COMMAND gzip -9 -n -c ${corvilo_debian_dir}/changelog > ${corvilo_debian_dir}/changelog.gz
  DEPENDS ${corvilo_debian_dir}/changelog VERBATIM)
add_custom_target(corvilo_debian_changelog ALL DEPENDS ${corvilo_debian_dir}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${corvilo_debian_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/corvilo)

include(CPack)
