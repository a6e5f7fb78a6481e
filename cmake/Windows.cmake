# The Windows build: the window program, its console twin, the DLLs beside every program of
# the build tree, and the package target that writes the zip and the installer to dist/.

# Explorer starts bravik2000.exe, a program of the window subsystem: no console window opens.
# cmd, which tries .com before .exe, finds bravik2000.com first: the same program built for
# the console subsystem, so that cmd waits for it, shows what it writes and keeps its exit
# status in ERRORLEVEL.
set(BRAVIK_ICON ${CMAKE_CURRENT_SOURCE_DIR}/assets/windows/bravik2000.ico)
set(BRAVIK_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/bravik2000.manifest)
configure_file(assets/windows/bravik2000.manifest.in ${BRAVIK_MANIFEST} @ONLY)
# No company stands behind the program: its makers are named as LICENSE names them.
set(BRAVIK_COMPANY "The Bravik  2000 developers")
set(BRAVIK_COPYRIGHT "Copyright (c) 2026 The Bravik  2000 developers. MIT licence: see LICENSE.")
foreach(suffix exe com)
    set(BRAVIK_RC_FILENAME bravik2000.${suffix})
    configure_file(assets/windows/bravik2000.rc.in ${CMAKE_CURRENT_BINARY_DIR}/bravik2000-${suffix}.rc @ONLY)
endforeach()
# The resource compiler does not see what the .rc takes in.
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/bravik2000-exe.rc
                            ${CMAKE_CURRENT_BINARY_DIR}/bravik2000-com.rc
                            PROPERTIES OBJECT_DEPENDS "${BRAVIK_MANIFEST};${BRAVIK_ICON}")
set_target_properties(bravik2000 PROPERTIES WIN32_EXECUTABLE ON)
target_sources(bravik2000 PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/bravik2000-exe.rc)
add_executable(bravik2000_console src/main.cpp ${CMAKE_CURRENT_BINARY_DIR}/bravik2000-com.rc)
target_link_libraries(bravik2000_console PRIVATE bravik)
# Typed with no command, the twin hands the windows to bravik2000.exe and returns at once.
target_compile_definitions(bravik2000_console PRIVATE BRAVIK_CONSOLE_TWIN)
set_target_properties(bravik2000_console PROPERTIES OUTPUT_NAME bravik2000 SUFFIX .com)

# Where the DLLs come from: the Windows Qt, and the compiler's own runtime.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE BRAVIK_LIBSTDCXX OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
                OUTPUT_VARIABLE BRAVIK_WINPTHREAD OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(BRAVIK_GCC_DLLS ${BRAVIK_LIBSTDCXX} DIRECTORY)
get_filename_component(BRAVIK_PTHREAD_DLLS ${BRAVIK_WINPTHREAD} DIRECTORY)
get_filename_component(BRAVIK_QT_WIN ${Qt6_DIR}/../../.. ABSOLUTE)
find_program(BRAVIK_OBJDUMP NAMES ${BRAVIK_MINGW_TRIPLE}-objdump REQUIRED)
find_program(BRAVIK_MAKENSIS NAMES makensis)
set(BRAVIK_SYSTEM_DLLS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
# Lists reach the scripts with "|" between their items: a command line splits them at ";".
set(BRAVIK_RUNTIME_ARGS
    "-DSEARCH=${BRAVIK_QT_WIN}/bin|${BRAVIK_GCC_DLLS}|${BRAVIK_PTHREAD_DLLS}"
    "-DPLUGINS_DIR=${BRAVIK_QT_WIN}/plugins" "-DOBJDUMP=${BRAVIK_OBJDUMP}"
    "-DSYSTEM_DLLS=${BRAVIK_SYSTEM_DLLS}")
# The program draws with the Windows platform and the native style, and its main window's
# picture is a JPEG; PNG is built into Qt itself.
set(BRAVIK_PLUGINS "platforms/qwindows|styles/qwindowsvistastyle|imageformats/qjpeg")

# Every program of the build tree, the tests too, runs from the tree under Wine.
get_property(BRAVIK_TARGETS DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
set(BRAVIK_PROGRAMS)
foreach(target ${BRAVIK_TARGETS})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        string(APPEND BRAVIK_PROGRAMS "$<TARGET_FILE:${target}>|")
    endif()
endforeach()
add_custom_target(windows_runtime ALL
    COMMAND ${CMAKE_COMMAND} -DDEST=${CMAKE_CURRENT_BINARY_DIR} "-DBINARIES=${BRAVIK_PROGRAMS}"
            "-DPLUGINS=${BRAVIK_PLUGINS}|platforms/qoffscreen" ${BRAVIK_RUNTIME_ARGS}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/WindowsRuntime.cmake
    VERBATIM)
foreach(target ${BRAVIK_TARGETS})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        add_dependencies(windows_runtime ${target})
    endif()
endforeach()

# The installed uninstall.exe (tools/windows/uninstall.cpp): static, as it outlives the DLLs.
add_executable(bravik2000_uninstall WIN32 tools/windows/uninstall.cpp)
target_link_options(bravik2000_uninstall PRIVATE -municode -static -s)
set_target_properties(bravik2000_uninstall PROPERTIES OUTPUT_NAME uninstall
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/uninstall-front)

# The zip and the installer: one folder with the program, its help page and what they need.
set(BRAVIK_PACKAGE bravik2000-${PROJECT_VERSION}-win64)
add_custom_target(windows_package
    COMMAND ${CMAKE_COMMAND} -DSTAGE=${CMAKE_CURRENT_BINARY_DIR}/package/${BRAVIK_PACKAGE}
            -DDIST=${CMAKE_CURRENT_SOURCE_DIR}/dist -DNAME=${BRAVIK_PACKAGE}
            -DVERSION=${PROJECT_VERSION} -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}
            "-DPROGRAMS=$<TARGET_FILE:bravik2000>|$<TARGET_FILE:bravik2000_console>"
            -DUNINSTALL_FRONT=$<TARGET_FILE:bravik2000_uninstall>
            -DSTRIP=${CMAKE_STRIP} -DMAKENSIS=${BRAVIK_MAKENSIS} "-DPLUGINS=${BRAVIK_PLUGINS}"
            ${BRAVIK_RUNTIME_ARGS}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/WindowsPackage.cmake
    DEPENDS bravik2000 bravik2000_console bravik2000_uninstall
    VERBATIM)

# The tests keep their settings apart on Linux with a folder of their own (XDG_CONFIG_HOME);
# on Windows the settings live in the one registry of the Wine prefix, so the tests that store
# settings take turns, and each starts with the program's key removed.
foreach(test_source ${BRAVIK_TESTS})
    file(STRINGS ${test_source} stores_settings REGEX "XDG_CONFIG_HOME|ProgramState|QSettings")
    if(stores_settings)
        bravik_test_target(${test_source} test)
        set_tests_properties(${test} PROPERTIES RESOURCE_LOCK bravik_registry)
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
                     "BRAVIK_WINE_FORGET_KEY=HKEY_CURRENT_USER\\Software\\Bravik  2000")
    endif()
endforeach()

# Qt's offscreen platform, on which the tests run, reads fonts from one folder of its own on
# Windows rather than the system's; it gets the faces the Linux tests see.
# Without fontconfig a face for "Sans Serif" is the first in the folder: DejaVu Sans, as on
# Linux (DejaVu's mathematical face would come before it).
file(GLOB BRAVIK_TEST_FONTS /usr/share/fonts/truetype/liberation/*.ttf
                            /usr/share/fonts/truetype/dejavu/DejaVuSans*.ttf
                            /usr/share/fonts/truetype/dejavu/DejaVuSerif*.ttf)
file(REMOVE_RECURSE ${CMAKE_CURRENT_BINARY_DIR}/test-fonts)
file(COPY ${BRAVIK_TEST_FONTS} DESTINATION ${CMAKE_CURRENT_BINARY_DIR}/test-fonts)
foreach(test_source ${BRAVIK_TESTS})
    bravik_test_target(${test_source} test)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
                 "QT_QPA_FONTDIR=${CMAKE_CURRENT_BINARY_DIR}/test-fonts")
endforeach()

# The installer's test runs what the package target writes, made afresh first.
add_test(NAME windows_package
         COMMAND ${CMAKE_COMMAND} --build ${CMAKE_CURRENT_BINARY_DIR} --target windows_package)
set_tests_properties(windows_package PROPERTIES FIXTURES_SETUP windows_package)
set_tests_properties(app_test_package PROPERTIES FIXTURES_REQUIRED windows_package)
# Signing writes the same dist/ again, signed: after the others that read it.
add_test(NAME windows_package_signing
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/app/signing.sh ${CMAKE_CURRENT_BINARY_DIR}
                 ${CMAKE_CURRENT_SOURCE_DIR}/dist ${BRAVIK_PACKAGE})
set_tests_properties(windows_package windows_package_signing app_test_package
                     PROPERTIES RESOURCE_LOCK bravik_dist)
# The installer refuses while any copy of the program runs, and the other tests start it in the
# same Wine prefix: the installer's test runs alone.
set_tests_properties(app_test_package PROPERTIES RUN_SERIAL TRUE)
set_tests_properties(windows_package_signing PROPERTIES FIXTURES_REQUIRED windows_package
                     DEPENDS app_test_package)
