; The Windows installer. Built by the build's windows_package target (./build.sh windows):
;   makensis -DVERSION=1.26 -DOUTFILE=... -DINSTALL_FILES=... -DUNINSTALL_FILES=... -DICON=...
;            -DUNINSTALL_FRONT=uninstall.exe
; It installs for the current user alone, so it needs no administrator; /S installs (and the
; uninstaller's /S uninstalls) without a question, /S /PATH adds the folder to the user's PATH
; too. The user's settings are never touched.
; A 64-bit installer for a 64-bit program: it also runs where only 64-bit programs run (Wine
; without its 32-bit part), and it refuses a 32-bit Windows, which could not run the program.
; The uninstaller in the folder is uninstall.exe (tools/windows/uninstall.cpp), which runs the
; steps below (uninstall-steps.exe) in place, waits for them and then takes itself away.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define APP_NAME "Bravik  2000"
!define PUBLISHER "The Bravik  2000 developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Bravik2000"
; "Open with" for every kind of file, for this user.
!define APP_KEY "Software\Classes\Applications\bravik2000.exe"
!define OPEN_WITH_KEY "Software\Classes\*\OpenWithList\bravik2000.exe"

Name "${APP_NAME} ${VERSION}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\Bravik2000"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${APP_NAME}"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "${APP_NAME}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${APP_NAME} ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}. MIT licence: see LICENSE."

!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"
!include "WinMessages.nsh"
!include "MUI2.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\bravik2000.exe"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The program holds this mutex while it runs (src/platform/Instance.h): its files are then in
; use, and replacing or removing them would leave a broken folder. /S ends with status 1.
!macro RefuseWhileRunning what
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Bravik2000.Running") p .r0'
    ${If} $0 P<> 0
        System::Call 'kernel32::CloseHandle(p r0)'
        IfSilent +2
        MessageBox MB_OK|MB_ICONSTOP "${APP_NAME} is running. Close it, then ${what} again."
        SetErrorLevel 1
        Quit
    ${EndIf}
!macroend

; $R0 without the entries equal to $R1 (ignoring case, as Windows compares paths), the other
; entries kept exactly as they were, empty ones too. Entries are separated by ";".
!macro DefinePathWithout un
Function ${un}PathWithout
    Push $R2
    Push $R3
    Push $R4
    Push $R5
    Push $R6
    Push $R7
    StrCpy $R2 $R0 ; what is left to read
    StrCpy $R4 "" ; the result
    StrCpy $R7 1 ; no entry kept yet
    next:
        StrCpy $R5 0
    scan:
        StrCpy $R6 $R2 1 $R5
        StrCmp $R6 "" found
        StrCmp $R6 ";" found
        IntOp $R5 $R5 + 1
        Goto scan
    found:
        StrCpy $R3 $R2 $R5
        StrCmp $R3 $R1 skip
        ${If} $R7 = 1
            StrCpy $R4 $R3
            StrCpy $R7 0
        ${Else}
            StrCpy $R4 "$R4;$R3"
        ${EndIf}
    skip:
        StrCmp $R6 "" done
        IntOp $R5 $R5 + 1
        StrCpy $R2 $R2 "" $R5
        Goto next
    done:
    StrCpy $R0 $R4
    Pop $R7
    Pop $R6
    Pop $R5
    Pop $R4
    Pop $R3
    Pop $R2
FunctionEnd

; The user's PATH in $R0, and $R1 = 1 when it can be changed: NSIS reads at most
; NSIS_MAX_STRLEN characters, and a longer PATH written back would lose its end.
Function ${un}ReadUserPath
    ClearErrors
    ReadRegStr $R0 HKCU "Environment" "Path"
    StrCpy $R1 1
    ${If} ${Errors}
        ; Missing, or too long to read: only the first may be written.
        StrCpy $R0 ""
        Push $R2
        Push $R3
        StrCpy $R2 0
        ${Do}
            EnumRegValue $R3 HKCU "Environment" $R2
            ${IfThen} $R3 == "" ${|} ${ExitDo} ${|}
            ${IfThen} $R3 == "Path" ${|} StrCpy $R1 0 ${|}
            IntOp $R2 $R2 + 1
        ${Loop}
        Pop $R3
        Pop $R2
    ${Else}
        StrLen $R2 $R0
        IntOp $R2 $R2 + 1
        ${IfThen} $R2 >= ${NSIS_MAX_STRLEN} ${|} StrCpy $R1 0 ${|}
    ${EndIf}
FunctionEnd
!macroend
!insertmacro DefinePathWithout ""
!insertmacro DefinePathWithout "un."

Section "!${APP_NAME}" SecProgram
    SectionIn RO
    SetShellVarContext current
    !include "${INSTALL_FILES}"
    SetOutPath "$INSTDIR"
    File "/oname=uninstall.exe" "${UNINSTALL_FRONT}"
    WriteUninstaller "$INSTDIR\uninstall-steps.exe"
    CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\bravik2000.exe" "" "$INSTDIR\bravik2000.exe" 0

    WriteRegStr HKCU "${APP_KEY}" "FriendlyAppName" "${APP_NAME}"
    WriteRegStr HKCU "${APP_KEY}\DefaultIcon" "" "$INSTDIR\bravik2000.exe,0"
    WriteRegStr HKCU "${APP_KEY}\shell\open\command" "" '"$INSTDIR\bravik2000.exe" "%1"'
    WriteRegStr HKCU "${OPEN_WITH_KEY}" "" ""
    ; SHCNE_ASSOCCHANGED: Explorer reads the lists again.
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\bravik2000.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    ; The program has no web site: "Support" and "About" open the help page it installs.
    WriteRegStr HKCU "${UNINSTALL_KEY}" "HelpLink" "$INSTDIR\Help.htm"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "$INSTDIR\Help.htm"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ; In KiB, as the "Apps" list reads it.
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Off unless chosen (/PATH when silent): then "bravik2000" in a new cmd is the program.
Section /o "Add to PATH (for the command line)" SecPath
    Call ReadUserPath
    ${If} $R1 <> 1
        DetailPrint "PATH is too long to be changed here; $INSTDIR is not added to it."
        Return
    ${EndIf}
    StrCpy $R2 $R0
    StrCpy $R1 $INSTDIR
    Call PathWithout
    ; Already there (an upgrade): left where it is, and as much the user's as it was.
    ${If} $R0 != $R2
        Return
    ${EndIf}
    ${If} $R2 == ""
        StrCpy $R0 $INSTDIR
    ${Else}
        StrCpy $R0 "$R2;$INSTDIR"
    ${EndIf}
    WriteRegExpandStr HKCU "Environment" "Path" $R0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "AddedToPath" 1
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
SectionEnd

Function .onInit
    !insertmacro RefuseWhileRunning "run the setup"
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/PATH" $R1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SecPath}
    ${EndIf}
FunctionEnd

Function un.onInit
    !insertmacro RefuseWhileRunning "uninstall it"
FunctionEnd

; Exactly the files the installer wrote, then the folders if nothing else is left in them.
; Run in place by uninstall.exe, these steps cannot remove their own file: it does.
Section "Uninstall"
    SetShellVarContext current
    !include "${UNINSTALL_FILES}"
    Delete "$INSTDIR\uninstall.exe"
    Delete "$INSTDIR\uninstall-steps.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\${APP_NAME}.lnk"
    DeleteRegKey HKCU "${APP_KEY}"
    DeleteRegKey HKCU "${OPEN_WITH_KEY}"
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
    ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "AddedToPath"
    ${If} $0 = 1
        Call un.ReadUserPath
        ${If} $R1 = 1
            StrCpy $R2 $R0
            StrCpy $R1 $INSTDIR
            Call un.PathWithout
            ${If} $R0 == ""
                DeleteRegValue HKCU "Environment" "Path"
            ${ElseIf} $R0 != $R2
                WriteRegExpandStr HKCU "Environment" "Path" $R0
            ${EndIf}
            SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
        ${EndIf}
    ${EndIf}
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
