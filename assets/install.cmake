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

# Uninstalling removes what install_manifest.txt lists, and then the program's own folder under
# libexec, which the manifest does not list and which would stay behind empty:
#     cmake -P build/uninstall.cmake   (or: cmake --build build --target uninstall)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/uninstall.cmake [=[
set(manifest "${CMAKE_CURRENT_LIST_DIR}/install_manifest.txt")
if(NOT EXISTS "${manifest}")
    message(FATAL_ERROR "Nothing was installed from this build: ${manifest} is missing.")
endif()
file(STRINGS "${manifest}" installed)
set(folders)
foreach(file IN LISTS installed)
    if(EXISTS "${file}" OR IS_SYMLINK "${file}")
        message(STATUS "Removing: ${file}")
        file(REMOVE "${file}")
    endif()
    get_filename_component(folder "${file}" DIRECTORY)
    get_filename_component(name "${folder}" NAME)
    if(name STREQUAL "bravik2000")
        list(APPEND folders "${folder}")
    endif()
endforeach()
list(REMOVE_DUPLICATES folders)
# Only a folder that is empty now goes: anything else in it is not ours.
foreach(folder IN LISTS folders)
    file(GLOB left LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
    if(IS_DIRECTORY "${folder}" AND NOT left)
        message(STATUS "Removing: ${folder}")
        file(REMOVE_RECURSE "${folder}")
    endif()
endforeach()
]=])
add_custom_target(uninstall COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_BINARY_DIR}/uninstall.cmake
                  VERBATIM)
