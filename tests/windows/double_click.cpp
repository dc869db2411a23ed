// Starts a file as a double click in Explorer ends up doing: CreateProcess with
// the file's quoted path as the whole command line, which for a .cmd runs
// cmd /c with it. The current folder is the one given, not the file's own, as
// a shortcut or another program may start it; the file's standard handles are
// this program's, so that a test sees its output and types its keys. Ends with
// the started program's status.
// Usage: double-click.exe FOLDER FILE (Windows paths)
#include <windows.h>

#include <stdio.h>

#include <string>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: double-click.exe FOLDER FILE\n");
        return 2;
    }
    std::wstring commandLine = L"\"" + std::wstring(argv[2]) + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process;
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, argv[1], &startup, &process)) {
        fprintf(stderr, "double-click.exe: CreateProcess failed with error %lu\n", GetLastError());
        return 2;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    return (int)status;
}
