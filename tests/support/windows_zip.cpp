// The Windows ZIP for the tests that unpack it.
#include "windows_zip.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>

// Finds the Windows ZIP through the environment, unpacks it with CMake's tar, and lists or names
// what came out. Unpacking goes through the same tool runner the tests can call, and a failed
// extraction comes back as an empty path.
std::string windowsZip()
{
    const char *zip = getenv("GHOSTRAIL_WINDOWS_ZIP");
    return zip ? zip : "";
}

ProcessResult runTool(const std::vector<std::string> &argv, const std::string &folder)
{
    // env searches PATH for the tool, and a name it cannot find ends as exit status 127.
    std::vector<std::string> command = {"/usr/bin/env"};
    command.insert(command.end(), argv.begin(), argv.end());
    return startProcess(command, folder).wait(60000);
}

std::string unpackWindowsZip(const std::string &into, const std::string &topName)
{
    if (runTool({"cmake", "-E", "tar", "xf", windowsZip()}, into).exitStatus != 0)
        return "";
    std::vector<std::filesystem::path> top;
    for (const auto &entry : std::filesystem::directory_iterator(into))
        top.push_back(entry.path());
    // A leftover entry counts too, so the folder must start empty.
    if (top.size() != 1)
        return "";
    if (topName.empty())
        return top[0];
    std::filesystem::path renamed = std::filesystem::path(into) / topName;
    std::filesystem::rename(top[0], renamed);
    return renamed;
}

std::vector<std::string> filesBelow(const std::string &folder)
{
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files.push_back(std::filesystem::relative(entry.path(), folder));
    }
    // Directory iteration has no set order; sorting makes lists comparable.
    std::sort(files.begin(), files.end());
    return files;
}

std::string windowsPath(const std::string &path)
{
    // With /src as working directory, build/a.exe becomes Z:\src\build\a.exe.
    std::string windows = "Z:" + std::filesystem::absolute(path).string();
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}
