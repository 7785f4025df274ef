@echo off
rem Runs morvit on a fresh copy of the example target, in a new folder
rem under %TEMP%, so that it can be run again and again: the copy of
rem greet.com gets the changes of greet.dat, and greets with "Welcome".
rem
rem   run-example.cmd [PROGRAM]
rem
rem PROGRAM is a path to morvit.exe, or a name found on PATH. Without it:
rem the morvit.exe in the folder above this one, where the zip puts it,
rem else morvit.exe on PATH.
setlocal
set "here=%~dp0"
set "program=%~1"
if "%program%"=="" if exist "%here%..\morvit.exe" set "program=%here%..\morvit.exe"
if "%program%"=="" set "program=morvit.exe"
set "found="
if exist "%program%" for %%p in ("%program%") do set "found=%%~fp"
if not defined found for %%p in ("%program%") do set "found=%%~$PATH:p"
if not defined found goto missing
set "program=%found%"
set "work=%TEMP%\morvit-example-%RANDOM%%RANDOM%"
mkdir "%work%"
if errorlevel 1 exit /b 1
copy /y "%here%greet.com" "%work%" >nul
if errorlevel 1 exit /b 1
copy /y "%here%greet.dat" "%work%" >nul
if errorlevel 1 exit /b 1
echo run-example: running "%program%" greet.com greet.dat 16 in %work%
pushd "%work%"
"%program%" greet.com greet.dat 16
set status=%ERRORLEVEL%
popd
exit /b %status%

:missing
echo run-example: no program %program% found 1>&2
exit /b 2
