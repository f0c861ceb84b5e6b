# The Debian package: "cpack -G DEB" in the build folder makes
# korvel-orvix_<version>_<arch>.deb from the install rules (the agent with its
# compiled-in resources and translations, the menu entry, the log-in autostart
# entry and the icons). The reference server and the tests have no install
# rules and stay out. Dependencies are computed from the binaries by
# dpkg-shlibdeps.

set(CPACK_PACKAGE_NAME korvel-orvix)
set(CPACK_PACKAGE_VENDOR "Korvel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop agent for Corvane private-cloud servers")
set(CPACK_PACKAGE_DESCRIPTION
    "Korvel Orvix keeps the user's Corvane server accounts signed in, shows each server's \
application menu in the tray, opens the server's web interface in an embedded browser, \
signs the user into other web applications and answers the server pages' requests for \
local files.")
set(CPACK_PACKAGE_CONTACT "Korvel Orvix maintainers <maintainers@korvel.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the Secret Service
# keeps the protection key when the desktop has one; xdg-open opens documents.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, xdg-utils")

include(CPack)
