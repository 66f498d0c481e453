# Debian packages: `cpack -G DEB` in the build folder makes lumetta-sendora_<version>_<arch>.deb
# (the programs and their libraries, installed under /usr) and one .deb per further install
# component: lumetta-sendora-gui (the dialogs, so only it depends on Qt) and
# lumetta-sendora-sample-driver (the sample driver package). Dependencies come from the binaries
# (dpkg-shlibdeps, from dpkg-dev).

set(CPACK_PACKAGE_NAME lumetta-sendora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Sends Transfer Packages to the label printers of the Lumetta family")
set(CPACK_PACKAGE_DESCRIPTION
    "Lumetta Sendora unpacks a Transfer Package (.vpk) and sends each printer file in it to\n"
    "every connected label printer of its model, with a dialog or unattended from a script.\n"
    "Packages signed with minisign are checked against the keys an administrator trusts;\n"
    "lumetta-vpk makes, inspects and verifies packages.")
set(CPACK_PACKAGE_CONTACT "Lumetta Sendora maintainers <maintainers@lumetta-sendora.invalid>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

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

# Configuration moves from /usr/etc to /etc and is marked as conffiles.
set(CPACK_SENDORA_CONTROL_DIR ${PROJECT_BINARY_DIR}/debian)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianStaging.cmake)

# The program: unattended runs and the console; no Qt.
set(CPACK_DEBIAN_SENDORA_PACKAGE_NAME lumetta-sendora)
# Makers sign their packages with it; checking a signature needs only the program.
set(CPACK_DEBIAN_SENDORA_PACKAGE_SUGGESTS minisign)
if(SENDORA_BUILD_GUI)
  set(CPACK_DEBIAN_SENDORA_PACKAGE_RECOMMENDS lumetta-sendora-gui)
endif()

# The dialogs and the desktop integration.
set(CPACK_COMPONENT_GUI_DESCRIPTION
    "Dialogs of Lumetta Sendora\n"
    "The main, simple and progress dialogs (Qt), the desktop entry that opens .vpk files and\n"
    "their MIME type.")
set(CPACK_DEBIAN_GUI_PACKAGE_NAME lumetta-sendora-gui)
set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "lumetta-sendora (= ${PROJECT_VERSION})")
# The standard dialogs' own texts (buttons, file dialog) in the user's language.
set(CPACK_DEBIAN_GUI_PACKAGE_RECOMMENDS qt6-translations-l10n)

set(CPACK_COMPONENT_SAMPLE-DRIVER_DESCRIPTION
    "Sample driver package for Lumetta Sendora\n"
    "The information library, PPDs and registrations of the Velmora LS sample printers.")
set(CPACK_DEBIAN_SAMPLE-DRIVER_PACKAGE_NAME lumetta-sendora-sample-driver)
set(CPACK_DEBIAN_SAMPLE-DRIVER_PACKAGE_DEPENDS "lumetta-sendora (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_SAMPLE-DRIVER_PACKAGE_CONTROL_EXTRA ${CPACK_SENDORA_CONTROL_DIR}/sample-driver/conffiles)

include(CPack)
