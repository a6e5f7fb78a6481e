# Writes dist/NAME.zip and dist/NAME-setup.exe from a fresh folder holding the two programs,
# the help page and everything they need (see WindowsRuntime.cmake). Run by the build's
# windows_package target.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" PROGRAMS "${PROGRAMS}")
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE} ${DIST})
set(BINARIES)
foreach(program ${PROGRAMS})
    get_filename_component(name ${program} NAME)
    file(COPY_FILE ${program} ${STAGE}/${name})
    string(APPEND BINARIES "${STAGE}/${name}|")
endforeach()
file(COPY_FILE ${SOURCE_DIR}/assets/Help.htm ${STAGE}/Help.htm)
set(DEST ${STAGE})
include(${CMAKE_CURRENT_LIST_DIR}/WindowsRuntime.cmake)

# Nothing in the folder needs its symbols; the download is a third of the size without them.
file(GLOB_RECURSE binaries ${STAGE}/*.exe ${STAGE}/*.com ${STAGE}/*.dll)
foreach(binary ${binaries})
    execute_process(COMMAND ${STRIP} --strip-unneeded ${binary} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${STRIP} failed on ${binary}")
    endif()
endforeach()

get_filename_component(parent ${STAGE} DIRECTORY)
set(zip ${DIST}/${NAME}.zip)
file(REMOVE ${zip})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip ${NAME}
                WORKING_DIRECTORY ${parent} RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "the zip ${zip} could not be written")
endif()
message(STATUS "Written: ${zip}")

# The installer takes exactly these files, and its uninstaller removes exactly these again:
# never a whole folder, which may hold what the user put there.
file(GLOB_RECURSE files RELATIVE ${STAGE} ${STAGE}/*)
list(SORT files)
set(install_lines)
set(uninstall_lines)
set(folders)
set(current_folder "-")
foreach(file ${files})
    get_filename_component(folder ${file} DIRECTORY)
    string(REPLACE "/" "\\" win_file "${file}")
    string(REPLACE "/" "\\" win_folder "${folder}")
    if(NOT folder STREQUAL current_folder)
        if(folder STREQUAL "")
            string(APPEND install_lines "SetOutPath \"$INSTDIR\"\n")
        else()
            string(APPEND install_lines "SetOutPath \"$INSTDIR\\${win_folder}\"\n")
            list(APPEND folders ${win_folder})
        endif()
        set(current_folder ${folder})
    endif()
    string(APPEND install_lines "File \"${STAGE}/${file}\"\n")
    string(APPEND uninstall_lines "Delete \"$INSTDIR\\${win_file}\"\n")
endforeach()
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)
foreach(folder ${folders})
    string(APPEND uninstall_lines "RMDir \"$INSTDIR\\${folder}\"\n")
endforeach()
file(WRITE ${parent}/install-files.nsh "${install_lines}")
file(WRITE ${parent}/uninstall-files.nsh "${uninstall_lines}")

if(NOT MAKENSIS)
    message(FATAL_ERROR "makensis is missing (Debian package nsis); the installer is not written")
endif()
set(setup ${DIST}/${NAME}-setup.exe)
file(REMOVE ${setup})
execute_process(COMMAND ${MAKENSIS} -V2 -DVERSION=${VERSION} -DOUTFILE=${setup}
                        -DINSTALL_FILES=${parent}/install-files.nsh
                        -DUNINSTALL_FILES=${parent}/uninstall-files.nsh
                        -DICON=${SOURCE_DIR}/assets/windows/bravik2000.ico
                        ${SOURCE_DIR}/assets/windows/bravik2000.nsi
                RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "makensis could not write ${setup}")
endif()
message(STATUS "Written: ${setup}")
