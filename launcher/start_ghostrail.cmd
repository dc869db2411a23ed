@echo off
rem Start Ghostrail.cmd: starts ghostrail.exe in the folder this file is in,
rem whatever folder a double click or a Command Prompt starts it from, after
rem write-readme.exe has written README.txt there for the display where there
rem is none. When the demo ends with an error, the window stays open with the
rem message until a key is pressed. Ends with the demo's exit status.
rem
rem The folder's name may hold spaces and the characters cmd treats specially:
rem it is only ever used in quotes. The arguments, which a double click never
rem gives, go on to ghostrail.exe through %*, which cmd reads once more as a
rem command line: a &, |, <, > or ^ outside double quotes is acted on there
rem (x^&y, which reaches this file as x&y, runs y). An argument in double
rem quotes reaches ghostrail.exe as it is.
setlocal EnableExtensions DisableDelayedExpansion
title Ghostrail
set "status=1"

rem pushd, unlike cd, also enters a folder on a network share; where it fails,
rem ghostrail.exe is missing below.
pushd "%~dp0"
if not exist ghostrail.exe (
    echo ghostrail.exe is not beside this file: unpack the whole ZIP into a folder, and start "Start Ghostrail.cmd" there.
    goto failed
)
.\write-readme.exe
if not "%errorlevel%"=="0" goto failed

echo Starting Ghostrail with the mode in README.txt; Escape ends it.
.\ghostrail.exe %*
rem Statuses are signed here: a failed start is -1, which "if errorlevel 1" misses.
set "status=%errorlevel%"
if "%status%"=="0" goto end
echo.
echo Ghostrail ended with status %status%; docs\windows.html tells what it means.

:failed
pause
:end
popd
exit /b %status%
