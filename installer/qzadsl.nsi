; The Windows installer of the client: a per-machine install under Program
; Files, a Start-menu shortcut, an entry in the installed-programs list and an
; uninstaller that first lets the client put back the network changes its
; journal records (qzadsl.exe /repair) and then removes the files, shortcut and
; settings the client created.
;
; The program runs elevated, so it is installed only under Program Files
; (writable by administrators alone): there is no folder page, and a folder
; given with /D= is not used. Each flavour has its own folder, settings keys,
; journal and uninstall entry; removing one never touches the other's.
;
; The product's journal folder (%ProgramData%\qzadslclient) is made first, by
; the installer, with the descriptor the client itself gives it: owner
; Administrators, full control for Administrators and SYSTEM only, nothing
; inherited from ProgramData (where every user may make folders). So on an
; installed computer no ordinary user can make it first and hold it.
;
; Built by CMake (target qzadsl-setup); the build passes:
;   APP_EXE      the program to install (path on the build machine)
;   APP_FILE     its file name in the install folder (qzadsl.exe)
;   APP_ICON     the application icon
;   APP_VERSION  16.8
;   OUT_FILE     the installer to write
;   DEMO         (optional) the demo flavour: its own folder, shortcut and entry
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!ifdef DEMO
  !define APP_NAME "QZ ADSL Network Client Demo"
  !define APP_KEY "qzadslclient-demo"
  !define APP_TITLE "澄川动态IP客户端 v${APP_VERSION} 演示版"
  ; the demo's simulated network keeps its journal beside the program
  !define JOURNAL_DIR "$INSTDIR"
!else
  !define APP_NAME "QZ ADSL Network Client"
  !define APP_KEY "qzadslclient"
  !define APP_TITLE "澄川动态IP客户端 v${APP_VERSION}"
  ; (with the all-users context $APPDATA is the ProgramData folder)
  !define JOURNAL_DIR "$APPDATA\qzadslclient"
  ; Owner Administrators; Administrators and SYSTEM full control, inherited
  ; by what is made inside; protected (P): nothing inherited from the parent.
  ; The client judges the folder by the same rule (and makes it the same way
  ; when it is missing).
  !define JOURNAL_SDDL "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)"
!endif
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_KEY}"
; the flavour's own settings, the user's and the machine's
!define SETTINGS_KEY "Software\${APP_KEY}"
!define PUBLISHER "QZ ADSL Network"

Name "${APP_TITLE}"
OutFile "${OUT_FILE}"
Icon "${APP_ICON}"
UninstallIcon "${APP_ICON}"
InstallDir "$PROGRAMFILES64\${APP_NAME}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${APP_VERSION}.0.0"
VIAddVersionKey /LANG=0 "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${APP_NAME} ${APP_VERSION} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${APP_VERSION}.0.0"
VIAddVersionKey /LANG=0 "ProductVersion" "${APP_VERSION}.0.0"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

!ifndef DEMO
; Makes the journal folder with JOURNAL_SDDL in one call (CreateDirectoryW
; with the descriptor), so it never exists with another one. A folder already
; there (one an uninstall kept with a journal still to finish, or one someone
; else made) is left as it is: the client judges it at its start, uses it
; when only the administrators can change it, and otherwise moves it aside and
; makes a fresh one, or says it cannot.
Function MakeJournalFolder
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "${JOURNAL_SDDL}", i 1, *p .r1, p 0) i .r0'
  IntCmp $0 0 no_descriptor
  ; SECURITY_ATTRIBUTES: nLength (24), padding, lpSecurityDescriptor, bInheritHandle, padding
  System::Call '*(i 24, i 0, p r1, i 0, i 0) p .r2'
  System::Call 'kernel32::CreateDirectoryW(w "${JOURNAL_DIR}", p r2) i .r0 ?e'
  Pop $3
  System::Free $2
  System::Call 'kernel32::LocalFree(p r1)'
  IntCmp $0 0 not_made
  DetailPrint "Journal folder made: ${JOURNAL_DIR}"
  Return
  not_made:
  IntCmp $3 183 0 failed failed
  DetailPrint "Journal folder already there, left to the client to judge: ${JOURNAL_DIR}"
  Return
  failed:
  DetailPrint "Journal folder not made (error $3): ${JOURNAL_DIR}"
  Return
  no_descriptor:
  DetailPrint "Journal folder not made (no descriptor): ${JOURNAL_DIR}"
FunctionEnd
!endif

Section "Install"
!ifndef DEMO
  ; Before anything else: the journal folder, administrators only.
  Call MakeJournalFolder
!endif
  ; Program Files only, whatever /D= said.
  StrCpy $INSTDIR "$PROGRAMFILES64\${APP_NAME}"
  SetOutPath "$INSTDIR"
  File "/oname=${APP_FILE}" "${APP_EXE}"
  WriteUninstaller "$INSTDIR\uninst.exe"
  CreateShortcut "$SMPROGRAMS\${APP_TITLE}.lnk" "$INSTDIR\${APP_FILE}" "" "$INSTDIR\${APP_FILE}" 0

  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${APP_TITLE}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${APP_VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$\"$INSTDIR\${APP_FILE}$\",0"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" "$\"$INSTDIR\uninst.exe$\""
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" "$\"$INSTDIR\uninst.exe$\" /S"
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Uninstall"
  ; The client's own repair first: routes, DNS servers and phonebook entries
  ; its journal records are put back or deleted. Exit code 2: a running copy
  ; owns the network and nothing was touched, so the uninstall stops.
  ClearErrors
  ExecWait '"$INSTDIR\${APP_FILE}" /repair' $0
  IfErrors 0 +2
    StrCpy $0 "missing"
  DetailPrint "Network repair: $0"
  StrCmp $0 "2" 0 repaired
    MessageBox MB_OK|MB_ICONSTOP "${APP_NAME} is running. Close it, then uninstall again." /SD IDOK
    SetErrorLevel 2
    Abort
  repaired:

  ; The journal is removed only when the repair put everything back; a record
  ; of changes still in force is kept for the next install to finish, and the
  ; user is told what stays.
  StrCmp $0 "0" 0 keep_journal
    Delete "${JOURNAL_DIR}\netenv.journal"
    Delete "${JOURNAL_DIR}\netenv.journal.bad"
!ifndef DEMO
    RMDir "${JOURNAL_DIR}"
!endif
    Goto journal_done
  keep_journal:
    MessageBox MB_OK|MB_ICONEXCLAMATION "${APP_TITLE}$\r$\n$\r$\n上次运行对本机网络设置所做的部分更改（路由、DNS服务器或拨号连接）未能恢复，卸载后仍然有效。更改记录保留在文件夹 ${JOURNAL_DIR} 中：重新安装客户端并启动一次即可恢复，或者重新启动电脑。$\r$\n$\r$\nSome network changes made by the client (routes, DNS servers or a dial-up entry) could not be put back and stay in force after the uninstall. Their record is kept in the folder ${JOURNAL_DIR}: install the client again and start it once to put them back, or restart the computer." /SD IDOK
  journal_done:

  ; The program, the uninstaller and the files the program writes beside itself.
  Delete "$INSTDIR\${APP_FILE}"
  Delete "$INSTDIR\uninst.exe"
  Delete "$INSTDIR\route.bat"
  Delete "$INSTDIR\delroute.bat"
  Delete "$INSTDIR\qzadsl-demo-network.reg"
  Delete "$INSTDIR\qzadsl-demo-routes-start.txt"
  Delete "$INSTDIR\qzadsl-demo-routes.txt"
  Delete "$INSTDIR\qzadsl-demo-dials.log"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${APP_TITLE}.lnk"

  ; The settings the client created, and the installed-programs entry.
  DeleteRegKey HKCU "${SETTINGS_KEY}"
  DeleteRegKey HKLM "${SETTINGS_KEY}"
  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
