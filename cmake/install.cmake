# What `cmake --install` puts in place and `cpack -G DEB` packs: the programs, the title
# picture, the desktop entry, icons drawn from the game's ship, the metainfo, the manual
# page and the licence. The installed programs find the picture in ../share/kessomar2.

# Icons of the hicolor theme, drawn from the title picture by the game's own loader.
set(KESS_ICON_SIZES 16 22 24 32 48 64 128 256)
set(KESS_ICONS "${CMAKE_BINARY_DIR}/icons")
add_executable(kess-icon-generator tools/icon_generator.cpp)
target_link_libraries(kess-icon-generator PRIVATE kess_headless)
set(icon_files "")
foreach(size ${KESS_ICON_SIZES})
    list(APPEND icon_files "${KESS_ICONS}/kessomar2-${size}.png")
endforeach()
add_custom_command(
    OUTPUT ${icon_files}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${KESS_ICONS}"
    COMMAND kess-icon-generator "${KESS_DATA}" "${KESS_ICONS}" ${KESS_ICON_SIZES}
    DEPENDS kess-icon-generator "${KESS_DATA}/KessMar2.gph"
    COMMENT "Drawing the icons")
add_custom_target(kess_icons ALL DEPENDS ${icon_files})
# The window's own icon: the same drawing at 64 pixels, compiled into the game.
if(KESS_HOST_SDL)
    add_custom_command(
        OUTPUT "${KESS_GENERATED}/window_icon.cpp"
        COMMAND kess-icon-generator "${KESS_DATA}" --source "${KESS_GENERATED}/window_icon.cpp" 64
        DEPENDS kess-icon-generator "${KESS_DATA}/KessMar2.gph"
        COMMENT "Drawing the window's icon")
    target_sources(kessomar2 PRIVATE "${KESS_GENERATED}/window_icon.cpp")
    target_compile_definitions(kessomar2 PRIVATE KESS_WINDOW_ICON)
endif()

set(KESS_APP_ID io.github.kessomar2.game)
configure_file(desktop/${KESS_APP_ID}.metainfo.xml "${KESS_GENERATED}/${KESS_APP_ID}.metainfo.xml" @ONLY)

# The metainfo's screenshots, drawn by the headless program from the game's own screens
# into screenshots/, for the home page that the metainfo names: the menu, and a missile
# in flight. Each run ends the game itself (Esc, and Esc Y in a game), so it ends with 0.
set(KESS_SCREENSHOTS "${CMAKE_BINARY_DIR}/screenshots")
add_custom_command(
    OUTPUT "${KESS_SCREENSHOTS}/menu.png" "${KESS_SCREENSHOTS}/flight.png"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${KESS_SCREENSHOTS}"
    COMMAND kessomar2-headless --dir "${KESS_SCREENSHOTS}" --time 12:00:00.00
            --keys "wait:0.5 shot:${KESS_SCREENSHOTS}/menu.png Esc"
    COMMAND kessomar2-headless --dir "${KESS_SCREENSHOTS}" --time 12:00:00.00
            --keys "Enter wait:1 a '45' Enter v '30' Enter Space wait:2.5 shot:${KESS_SCREENSHOTS}/flight.png Enter wait:1 Esc y Esc"
    DEPENDS kessomar2-headless
    COMMENT "Drawing the screenshots"
    VERBATIM)
add_custom_target(kess_screenshots ALL DEPENDS "${KESS_SCREENSHOTS}/menu.png" "${KESS_SCREENSHOTS}/flight.png")

# The manual pages and the changelog, compressed as Debian keeps them (gzip -n: no name
# or time stamp, so the same sources give the same bytes).
set(KESS_DOCS "${CMAKE_BINARY_DIR}/docs")
set(manual_pages kessomar2 kessomar2-headless)
set(compressed_docs "")
foreach(page ${manual_pages})
    configure_file(desktop/${page}.6.in "${KESS_DOCS}/${page}.6" @ONLY)
    list(APPEND compressed_docs "${KESS_DOCS}/${page}.6.gz")
endforeach()
configure_file(desktop/changelog.in "${KESS_DOCS}/changelog" @ONLY)
list(APPEND compressed_docs "${KESS_DOCS}/changelog.gz")
foreach(compressed ${compressed_docs})
    string(REGEX REPLACE "[.]gz$" "" plain "${compressed}")
    add_custom_command(
        OUTPUT "${compressed}"
        COMMAND gzip -n -9 -c "${plain}" > "${compressed}"
        DEPENDS "${plain}"
        VERBATIM)
endforeach()
add_custom_target(kess_docs ALL DEPENDS ${compressed_docs})

# The programs go where a system keeps its games (/usr/games, /usr/local/games) when
# installed under /usr or /usr/local, as in the Debian package; into bin/ under any other
# prefix (~/.local/bin is on a player's PATH, ~/.local/games is not). Both find the data
# folder as ../share/kessomar2. The choice is made at install time, when the prefix is
# known: the destination below is read from KESS_PROGRAM_DIR then.
install(CODE [[
    if(CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?/?$")
        set(KESS_PROGRAM_DIR games)
    else()
        set(KESS_PROGRAM_DIR bin)
    endif()
]])
set(programs kessomar2-headless)
if(KESS_HOST_SDL)
    list(PREPEND programs kessomar2)
endif()
install(TARGETS ${programs} RUNTIME DESTINATION "\${KESS_PROGRAM_DIR}")
install(FILES "${KESS_DATA}/KessMar2.gph" DESTINATION ${CMAKE_INSTALL_DATADIR}/kessomar2)
install(FILES desktop/kessomar2.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${KESS_GENERATED}/${KESS_APP_ID}.metainfo.xml" DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size ${KESS_ICON_SIZES})
    install(FILES "${KESS_ICONS}/kessomar2-${size}.png"
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME kessomar2.png)
endforeach()
foreach(page ${manual_pages})
    install(FILES "${KESS_DOCS}/${page}.6.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
endforeach()
install(FILES desktop/copyright "${KESS_DOCS}/changelog.gz" COPYING README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kessomar2)

# The Debian package: `cpack -G DEB` in the build folder.
set(CPACK_PACKAGE_NAME kessomar2)
set(CPACK_PACKAGE_VENDOR "Kessomar II developers")
set(CPACK_PACKAGE_CONTACT "Kessomar II developers <developers@kessomar2.github.io>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "artillery duel of two ships among gravitating planets")
set(CPACK_PACKAGE_DESCRIPTION "A two-player artillery game from 1992, brought to today's machines: the
players take turns to aim a missile whose path bends around every planet it
passes. A hit on a planet cuts a crater, and a hit on the other ship wins the
round.")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/COPYING")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kessomar2.github.io/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
