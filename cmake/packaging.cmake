# A Debian package of what `cmake --install` puts down: cpack -G DEB in the
# build directory, or scripts/package, which also runs lintian on it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorlin-example)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quorlin developers")
set(CPACK_PACKAGE_CONTACT "The Quorlin developers <quorlin@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "frame window with menus built in code")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://example.org/quorlin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The extended description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quorlin Example opens one window with a menu bar (File with New and Exit, and
an empty Help) built in code, a right-button context menu with the same
commands, and a modal message box for New.
.
It runs on an X11 desktop, XWayland included, following the desktop's font
settings, and in a terminal when no display is reachable.")

include(CPack)
