// Writes README.txt for Start Ghostrail.cmd, in the folder it runs in: the
// primary display's current mode, as Windows tells it in real pixels whatever
// the display scaling, followed by a line that marks the file as written here.
// A README.txt of the user's own is left as it is; one written here before is
// written again, for the display as it is now. cmd alone cannot ask Windows
// for the mode. Ends with status 1 and a one-line message where no file can
// be written.
#include <windows.h>

#include <stdio.h>
#include <string.h>

static const wchar_t README[] = L"README.txt";
static const char MARKER[] = "Written by Start Ghostrail.cmd for the display it found; replace this file to choose a mode.";
// A file written here is a mode and the marker; anything longer is the user's.
static const DWORD LONGEST_WRITTEN = 256;

// Windows lists its display devices in no set order; the primary one holds the
// desktop's origin, and is where game mode switches without a device named.
static bool readPrimaryMode(DEVMODEW *mode)
{
    DISPLAY_DEVICEW device;
    device.cb = sizeof device;
    for (DWORD i = 0; EnumDisplayDevicesW(nullptr, i, &device, 0); i++) {
        if (!(device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE))
            continue;
        *mode = {};
        mode->dmSize = sizeof *mode;
        return EnumDisplaySettingsW(device.DeviceName, ENUM_CURRENT_SETTINGS, mode) && mode->dmPelsWidth > 0 &&
               mode->dmPelsHeight > 0;
    }
    return false;
}

// A plain file that holds the marker; never through a link, which the user
// would have made.
static bool writtenHere()
{
    HANDLE file = CreateFileW(README, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char text[LONGEST_WRITTEN + 1];
    DWORD size = 0;
    BY_HANDLE_FILE_INFORMATION info;
    bool plain = GetFileInformationByHandle(file, &info) &&
                 !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
                 info.nFileSizeHigh == 0 && info.nFileSizeLow <= LONGEST_WRITTEN;
    bool read = plain && ReadFile(file, text, LONGEST_WRITTEN, &size, nullptr);
    CloseHandle(file);
    text[read ? size : 0] = '\0';
    return read && strstr(text, MARKER);
}

static bool writeReadme(const char *text, DWORD disposition)
{
    HANDLE file = CreateFileW(README, GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    DWORD length = (DWORD)strlen(text);
    bool whole = WriteFile(file, text, length, &written, nullptr) && written == length;
    return CloseHandle(file) && whole;
}

int main()
{
    DWORD disposition;
    if (GetFileAttributesW(README) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND)
        disposition = CREATE_NEW;
    else if (writtenHere())
        disposition = TRUNCATE_EXISTING;
    else
        return 0;

    DEVMODEW mode;
    if (!readPrimaryMode(&mode)) {
        printf("Windows tells no mode for the display: write yours into README.txt here, for example 1920x1080.\n");
        return 1;
    }
    char text[sizeof MARKER + 32];
    snprintf(text, sizeof text, "%lux%lu\r\n%s\r\n", mode.dmPelsWidth, mode.dmPelsHeight, MARKER);
    if (!writeReadme(text, disposition)) {
        printf("README.txt could not be written in this folder: unpack the ZIP into a folder of your own.\n");
        return 1;
    }
    printf("Wrote README.txt with this display's mode, %lux%lu; replace it to choose another mode.\n",
           mode.dmPelsWidth, mode.dmPelsHeight);
    return 0;
}
