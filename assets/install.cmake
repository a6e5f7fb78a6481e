# Menu entry and icons in the usual freedesktop places under the install prefix: the window
# icons at 16 and 32 pixels, and larger ones for menus, docks and file managers.
foreach(size 16 32)
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/ui/images/crystal${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME bravik2000.png)
endforeach()
foreach(size 48 64 128 256)
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/assets/icons/crystal${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME bravik2000.png)
endforeach()
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/assets/bravik2000.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
