# What the Windows build installs and packs: `cpack -G ZIP` (a folder to unpack anywhere)
# and `cpack -G NSIS` (an installer with a Start-menu entry and an uninstaller). The
# programs find the title picture in data\ beside them.
install(TARGETS kessomar2 kessomar2-headless RUNTIME DESTINATION .)
install(FILES "${KESS_DATA}/KessMar2.gph" DESTINATION data)
install(FILES COPYING DESTINATION . RENAME COPYING.txt)
install(FILES hosts/win32/README.txt DESTINATION .)

set(CPACK_PACKAGE_NAME kessomar2)
set(CPACK_PACKAGE_VENDOR "Kessomar II developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "artillery duel of two ships among gravitating planets")
set(CPACK_PACKAGE_FILE_NAME "kessomar2-${PROJECT_VERSION}-windows-x64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Kessomar II")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Kessomar II")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/COPYING")
set(CPACK_PACKAGE_EXECUTABLES kessomar2 "Kessomar II")
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)   # the values below reach CPack as written

# The installer: 64-bit (the programs are), into Program Files, with the game's icon.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME "Kessomar II")
set(CPACK_NSIS_DISPLAY_NAME "Kessomar II")
set(CPACK_NSIS_MUI_ICON "${KESS_WINDOWS_ICON}")
set(CPACK_NSIS_MUI_UNIICON "${KESS_WINDOWS_ICON}")
set(CPACK_NSIS_INSTALLED_ICON_NAME "kessomar2.exe")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# The uninstaller removes the installation's own registry key; the vendor's key above it
# goes too, once nothing else is in it (this runs after that removal).
set(CPACK_NSIS_DELETE_ICONS_EXTRA "DeleteRegKey /ifempty SHCTX \"Software\\${CPACK_PACKAGE_VENDOR}\"")
include(CPack)
