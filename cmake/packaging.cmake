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
# dpkg-shlibdeps sees what every run links (the C library): Depends. The
# display back ends and the screen-reader bridge open their libraries
# themselves when chosen, so dpkg-shlibdeps cannot see them; a system without
# one loses that back end only. Recommends, which apt installs by default.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(recommends)
if(TARGET quorlin_display_wayland)
  list(APPEND recommends libwayland-client0 libwayland-cursor0 libxkbcommon0 libpixman-1-0
       libfreetype6 libfontconfig1)
endif()
if(TARGET quorlin_display_x11)
  list(APPEND recommends libx11-6 libx11-xcb1 libxft2 libfontconfig1)
endif()
if(TARGET quorlin_display_terminal)
  list(APPEND recommends libtinfo6)
endif()
if(TARGET quorlin_accessibility)
  list(APPEND recommends libsystemd0)
endif()
list(REMOVE_DUPLICATES recommends)
list(JOIN recommends ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
# The extended description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quorlin Example opens one window with a menu bar (File with New and Exit, and
an empty Help) built in code, a right-button context menu with the same
commands, and a modal message box for New.
.
It runs natively on a Wayland desktop and on an X11 one, following the
desktop's font settings, and in a terminal when no display is reachable.")

include(CPack)
