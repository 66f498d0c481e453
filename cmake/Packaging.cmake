# Debian packages: `cpack -G DEB` in the build folder makes lumetta-sendora_<version>_<arch>.deb
# (the programs and their libraries, installed under /usr) and one .deb per further install
# component: lumetta-sendora-gui (the dialogs, so only it depends on Qt) and
# lumetta-sendora-sample-driver (the sample driver package). Dependencies come from the binaries
# (dpkg-shlibdeps, from dpkg-dev). Two runs on one commit give the same bytes: every file time
# is SOURCE_DATE_EPOCH, the caller's or the last commit's (see Version.cmake).
#
# lintian -EviIL +pedantic finds no error and no warning (the check is a test).

set(CPACK_PACKAGE_NAME lumetta-sendora)
set(CPACK_PACKAGE_VERSION ${SENDORA_VERSION_FULL})
set(CPACK_PACKAGE_CONTACT "Lumetta Sendora maintainers <maintainers@lumetta-sendora.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Read by cpack itself: the time of the files when the caller sets none.
set(CPACK_SENDORA_SOURCE_DATE_EPOCH ${SENDORA_SOURCE_DATE_EPOCH})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackProjectConfig.cmake)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL sendora sample-driver)
if(SENDORA_BUILD_GUI)
  list(APPEND CPACK_COMPONENTS_ALL gui)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The private libraries are found beside the programs of the build folder.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${SENDORA_BIN_DIR})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_LDCONFIG OFF)  # the libraries are private

# Configuration moves from /usr/etc to /etc and is marked as conffiles; binaries lose the
# sections Debian's own packages do not ship.
set(CPACK_SENDORA_CONTROL_DIR ${PROJECT_BINARY_DIR}/debian)
set(CPACK_SENDORA_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianStaging.cmake)

# Each package: a synopsis (a noun phrase), then its extended description, one string (a list
# would leave ';' in it), lines of at most 79 columns (dpkg indents them by one).
set(CPACK_DEBIAN_SENDORA_PACKAGE_NAME lumetta-sendora)
# Makers sign their packages with minisign; checking a signature needs only the program.
set(CPACK_DEBIAN_SENDORA_PACKAGE_SUGGESTS minisign)
set(CPACK_DEBIAN_SENDORA_DESCRIPTION
    "Transfer Package sender for Lumetta label printers
Lumetta Sendora unpacks a Transfer Package (.vpk) and sends each printer file
in it to every connected label printer of the model the file names, unattended
from a script or, with lumetta-sendora-gui, from a dialog.

This package holds the program, which needs no toolkit, the printers' protocol
library, a command-line tool to service a printer, a printer simulator, and
lumetta-vpk, which makes, inspects and verifies packages. Packages signed with
minisign are checked against the keys an administrator trusts.")
if(SENDORA_BUILD_GUI)
  # A server install pulls in no toolkit.
  set(CPACK_DEBIAN_SENDORA_PACKAGE_SUGGESTS "lumetta-sendora-gui, minisign")
endif()

set(CPACK_DEBIAN_GUI_PACKAGE_NAME lumetta-sendora-gui)
set(CPACK_DEBIAN_GUI_DESCRIPTION
    "dialogs and desktop integration for Lumetta Sendora
The main, simple and progress dialogs of Lumetta Sendora (Qt), the desktop
entry that opens .vpk files, their MIME type and the icons.")
set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "lumetta-sendora (= ${SENDORA_VERSION_FULL})")
# The standard dialogs' own texts (buttons, file dialog) in the user's language.
set(CPACK_DEBIAN_GUI_PACKAGE_RECOMMENDS qt6-translations-l10n)

set(CPACK_DEBIAN_SAMPLE-DRIVER_PACKAGE_NAME lumetta-sendora-sample-driver)
set(CPACK_DEBIAN_SAMPLE-DRIVER_DESCRIPTION
    "sample driver package for Lumetta Sendora
The information library, PPDs and registrations of the Velmora LS sample
printers, as a printer maker's driver package brings them.")
set(CPACK_DEBIAN_SAMPLE-DRIVER_PACKAGE_DEPENDS "lumetta-sendora (= ${SENDORA_VERSION_FULL})")
set(CPACK_DEBIAN_SAMPLE-DRIVER_PACKAGE_CONTROL_EXTRA ${CPACK_SENDORA_CONTROL_DIR}/sample-driver/conffiles)

include(CPack)
