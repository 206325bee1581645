# What `cmake --install` puts on a machine: the program in bin, its own shared libraries in a
# folder of their own under lib (nobody else links them) with the tree's version beside them,
# the launcher entry, the hidden sign-in link handler and the icons in the freedesktop icon
# theme. One such tree is also one version of a self-updating install
# (tools/install-versioned.sh) and, packed, an update archive (tools/make-update-archive.sh).
include(GNUInstallDirs)

set(VESK_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/vesk)
# Set before any target is made, so every target starts with it: the program finds its
# libraries from bin, each library its neighbours.
set(CMAKE_INSTALL_RPATH "$ORIGIN/../${VESK_INSTALL_PRIVATE_LIBDIR};$ORIGIN")

# The shared libraries of this project that target links, directly or through others.
function(_vesk_shared_dependencies target out)
    set(seen ${${out}})
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface)
        # $<LINK_ONLY:x> names x too.
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
        if(NOT TARGET ${link} OR link IN_LIST seen)
            continue()
        endif()
        get_target_property(imported ${link} IMPORTED)
        get_target_property(type ${link} TYPE)
        if(imported OR NOT type STREQUAL "SHARED_LIBRARY")
            continue()
        endif()
        list(APPEND seen ${link})
        _vesk_shared_dependencies(${link} seen)
    endforeach()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Installs resources/desktop/<template>.desktop.in as share/applications/<name>, its program's
# path resolved against the prefix of the install (cmake/VeskInstallDesktopEntry.cmake).
function(_vesk_install_desktop_entry template name)
    set(VESK_DESKTOP_ICON ${VESK_BUNDLE_IDENTIFIER})
    # Left for the install to fill.
    set(VESK_DESKTOP_EXEC "@VESK_DESKTOP_EXEC@")
    set(entries ${CMAKE_BINARY_DIR}/desktop)
    configure_file(${CMAKE_SOURCE_DIR}/resources/desktop/${template}.desktop.in
        ${entries}/${template}.desktop.in @ONLY)
    install(CODE "
        set(VESK_ENTRY_TEMPLATE \"${entries}/${template}.desktop.in\")
        set(VESK_ENTRY_NAME \"${name}\")
        set(VESK_ENTRY_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
        set(VESK_ENTRY_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
        set(VESK_ENTRY_PROGRAM \"$<TARGET_FILE_NAME:VeskMac>\")
        set(VESK_ENTRY_SCRATCH \"${entries}/installed\")
        include(\"${CMAKE_SOURCE_DIR}/cmake/VeskInstallDesktopEntry.cmake\")")
endfunction()

# Called once every target exists.
function(vesk_install_program)
    set(id ${VESK_BUNDLE_IDENTIFIER})
    # Loaded at run time: the upload transport from beside the foundation's library, the
    # updater's unpacking from beside the updater's.
    set(libraries VeskCurlTransport VeskUpdaterUnpacker)
    _vesk_shared_dependencies(VeskMac libraries)
    _vesk_shared_dependencies(VeskCurlTransport libraries)
    _vesk_shared_dependencies(VeskUpdaterUnpacker libraries)
    # The library page host, which the program starts from beside its own executable.
    list(APPEND libraries VeskMacLibrarypage)
    _vesk_shared_dependencies(VeskMacLibrarypage libraries)
    install(TARGETS VeskMac vesk-library-page RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(TARGETS ${libraries} LIBRARY DESTINATION ${VESK_INSTALL_PRIVATE_LIBDIR} NAMELINK_SKIP)
    # The updater checks an unpacked update against the version its feed offered.
    file(WRITE ${CMAKE_BINARY_DIR}/install/version.json
        "{\"version\": \"${PROJECT_VERSION}\", \"build\": \"${VESK_BUILD_NUMBER}\"}\n")
    install(FILES ${CMAKE_BINARY_DIR}/install/version.json DESTINATION ${VESK_INSTALL_PRIVATE_LIBDIR})
    # `cmake --build <dir> --target update-archive`: this build's update archive, to sign and serve.
    add_custom_target(update-archive
        COMMAND ${CMAKE_SOURCE_DIR}/tools/make-update-archive.sh ${CMAKE_BINARY_DIR}
            ${CMAKE_BINARY_DIR}/Vesk-${PROJECT_VERSION}-${VESK_BUILD_NUMBER}.tar.gz
        DEPENDS VeskMac ${libraries} VERBATIM)

    # The entries name the program where it is installed, which only the install knows
    # (`cmake --install --prefix`, DESTDIR): the icon is filled in now, the program's path at
    # install time.
    _vesk_install_desktop_entry(launcher ${id}.desktop)
    # The id the program gives its own registration of the same handler.
    _vesk_install_desktop_entry(sign-in-links ${id}.callback.desktop)

    set(icons ${CMAKE_SOURCE_DIR}/resources/icons/app)
    file(GLOB sizes RELATIVE ${icons} CONFIGURE_DEPENDS ${icons}/vesk-*.png)
    foreach(png ${sizes})
        string(REGEX REPLACE "^vesk-([0-9]+)\\.png$" "\\1" size ${png})
        install(FILES ${icons}/${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${id}.png)
    endforeach()
    install(FILES ${icons}/vesk.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${id}.svg)
endfunction()
