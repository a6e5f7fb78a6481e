# Writes dist/NAME.zip and dist/NAME-setup.exe from a fresh folder holding the two programs,
# the help page and everything they need (see WindowsRuntime.cmake). Run by the build's
# windows_package target.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" PROGRAMS "${PROGRAMS}")

# Signed when ./build.sh windows is given a certificate: BRAVIK_SIGN_PFX, a PKCS#12 file, and
# BRAVIK_SIGN_PASSWORD_FILE, which holds its password (never on a command line).
set(sign_pfx "$ENV{BRAVIK_SIGN_PFX}")
set(sign_password "$ENV{BRAVIK_SIGN_PASSWORD_FILE}")
if(sign_pfx)
    find_program(OSSLSIGNCODE osslsigncode)
    if(NOT OSSLSIGNCODE)
        message(FATAL_ERROR "BRAVIK_SIGN_PFX is set, but osslsigncode is missing (Debian package osslsigncode)")
    endif()
    if(NOT EXISTS "${sign_pfx}" OR NOT sign_password OR NOT EXISTS "${sign_password}")
        message(FATAL_ERROR "signing needs BRAVIK_SIGN_PFX and BRAVIK_SIGN_PASSWORD_FILE, both existing files")
    endif()
endif()
function(sign file)
    if(NOT sign_pfx)
        return()
    endif()
    execute_process(COMMAND ${OSSLSIGNCODE} sign -pkcs12 ${sign_pfx} -readpass ${sign_password}
                            -h sha256 -n "Bravik  2000" -in ${file} -out ${file}.signed
                    RESULT_VARIABLE failed OUTPUT_QUIET)
    if(failed)
        message(FATAL_ERROR "osslsigncode could not sign ${file}")
    endif()
    file(RENAME ${file}.signed ${file})
    message(STATUS "Signed: ${file}")
endfunction()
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

# The program's licence, and the terms of everything bundled beside it: Qt's (LGPL-3.0, which
# is the GPL-3.0 with more permissions, so both texts) with where its source is, and for each
# DLL of the compiler's runtime the copyright file of the Debian package it came from.
file(COPY_FILE ${SOURCE_DIR}/LICENSE ${STAGE}/LICENSE.txt)
set(licences ${STAGE}/licenses)
file(MAKE_DIRECTORY ${licences})
file(COPY_FILE /usr/share/common-licenses/LGPL-3 ${licences}/Qt-LGPL-3.0.txt)
file(COPY_FILE /usr/share/common-licenses/GPL-3 ${licences}/Qt-GPL-3.0.txt)
file(COPY_FILE /usr/share/doc/qt6-base-dev/copyright ${licences}/Qt-copyright.txt)
# Qt is built by tools/windows/qt.sh; its options are read from there, as they were used.
file(READ ${SOURCE_DIR}/tools/windows/qt.sh qt_script)
string(REGEX MATCH "\noptions=\\(\n([^)]*)\n\\)" qt_options "${qt_script}")
string(STRIP "${CMAKE_MATCH_1}" qt_options)
string(REGEX REPLACE "\n *" "\n    " qt_options "${qt_options}")
string(REGEX MATCH "\nqt_version=([0-9.]+)" _ "${qt_script}")
set(qt_version ${CMAKE_MATCH_1})
if(NOT qt_options OR NOT qt_version)
    message(FATAL_ERROR "the options and version of Qt's build are not found in qt.sh")
endif()
function(debian_package file out_name out_version)
    file(REAL_PATH ${file} real)
    execute_process(COMMAND dpkg-query -S ${real} OUTPUT_VARIABLE owner RESULT_VARIABLE failed
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REGEX REPLACE ":.*" "" owner "${owner}")
    if(failed OR NOT owner OR NOT EXISTS /usr/share/doc/${owner}/copyright)
        message(FATAL_ERROR "no Debian package with a copyright file holds ${real}")
    endif()
    execute_process(COMMAND dpkg-query -W -f=\${Version} ${owner} OUTPUT_VARIABLE version)
    set(${out_name} ${owner} PARENT_SCOPE)
    set(${out_version} ${version} PARENT_SCOPE)
endfunction()
debian_package(/usr/share/doc/qt6-base-dev/copyright qt_package qt_debian_version)
set(runtime_lines)
file(GLOB dlls RELATIVE ${STAGE} ${STAGE}/*.dll)
list(SORT dlls)
foreach(dll ${dlls})
    if(dll MATCHES "^Qt6")
        continue()
    endif()
    set(found)
    foreach(dir ${SEARCH})
        if(EXISTS ${dir}/${dll})
            set(found ${dir}/${dll})
            break()
        endif()
    endforeach()
    if(NOT found)
        message(FATAL_ERROR "${dll} is in the package, but where it came from is not known")
    endif()
    debian_package(${found} owner version)
    file(COPY_FILE /usr/share/doc/${owner}/copyright ${licences}/${owner}-copyright.txt)
    string(APPEND runtime_lines
           "  ${dll}: Debian's ${owner} ${version}; terms in ${owner}-copyright.txt\n")
endforeach()
file(WRITE ${licences}/README.txt
"Bravik  2000 ${VERSION} is under the MIT licence: ../LICENSE.txt.

What the package bundles beside it comes under terms of its own:

Qt ${qt_version} (Qt6*.dll and the folders platforms, styles and imageformats)
  The GNU Lesser General Public License, version 3: Qt-LGPL-3.0.txt, which adds
  permissions to the GNU General Public License, version 3: Qt-GPL-3.0.txt.
  Copyright holders, and the terms of the code Qt carries in itself (zlib, PCRE2,
  HarfBuzz, FreeType, libpng, libjpeg and others): Qt-copyright.txt, as Debian
  ships it.
  The DLLs are built unchanged from Debian 12's source package qt6-base ${qt_version},
  Debian's patches included (apt-get source qt6-base); on the machine that made this
  package Debian's own build of it was ${qt_package} ${qt_debian_version}. The source:
    https://snapshot.debian.org/package/qt6-base/
    https://sources.debian.org/src/qt6-base/
    https://download.qt.io/archive/qt/6.4/${qt_version}/submodules/
  The source of Bravik  2000 holds the script that builds it (tools/windows/qt.sh),
  which cross-builds with MinGW-w64 and these CMake options:
    ${qt_options}
  Qt is loaded from these DLLs, so a build of Qt of your own can replace them.

The MinGW-w64 compiler's runtime
${runtime_lines}")

# Nothing in the folder needs its symbols; the download is a third of the size without them.
file(GLOB_RECURSE binaries ${STAGE}/*.exe ${STAGE}/*.com ${STAGE}/*.dll)
foreach(binary ${binaries})
    execute_process(COMMAND ${STRIP} --strip-unneeded ${binary} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${STRIP} failed on ${binary}")
    endif()
endforeach()
file(GLOB programs ${STAGE}/*.exe ${STAGE}/*.com)
foreach(program ${programs})
    sign(${program})
endforeach()

get_filename_component(parent ${STAGE} DIRECTORY)
set(zip ${DIST}/${NAME}.zip)
file(REMOVE ${zip})
# The zip runs from wherever it is unpacked, its settings beside it (src/platform/Settings.cpp);
# the installed program keeps them in the registry, so the marker is in the zip alone.
file(WRITE ${STAGE}/portable
"While this file is here, Bravik  2000 keeps its settings in bravik2000.ini in this folder.\r
Delete it to keep them in the registry instead.\r
")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip ${NAME}
                WORKING_DIRECTORY ${parent} RESULT_VARIABLE failed)
file(REMOVE ${STAGE}/portable)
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
# The installed uninstall.exe, signed like the programs (a copy: the build's own stays as built).
get_filename_component(front_name ${UNINSTALL_FRONT} NAME)
file(COPY_FILE ${UNINSTALL_FRONT} ${parent}/${front_name})
set(UNINSTALL_FRONT ${parent}/${front_name})
sign(${UNINSTALL_FRONT})
# -WX: a warning (a missing version field, an unused function) stops the build.
execute_process(COMMAND ${MAKENSIS} -V2 -WX -DVERSION=${VERSION} -DOUTFILE=${setup}
                        -DUNINSTALL_FRONT=${UNINSTALL_FRONT}
                        -DINSTALL_FILES=${parent}/install-files.nsh
                        -DUNINSTALL_FILES=${parent}/uninstall-files.nsh
                        -DICON=${SOURCE_DIR}/assets/windows/bravik2000.ico
                        ${SOURCE_DIR}/assets/windows/bravik2000.nsi
                RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "makensis could not write ${setup}")
endif()
sign(${setup})
message(STATUS "Written: ${setup}")

# For "sha256sum -c SHA256SUMS" beside the downloads.
set(sums)
foreach(download ${zip} ${setup})
    file(SHA256 ${download} hash)
    get_filename_component(name ${download} NAME)
    string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE ${DIST}/SHA256SUMS "${sums}")
message(STATUS "Written: ${DIST}/SHA256SUMS")
