// The Windows ZIP the tests are given in GHOSTRAIL_WINDOWS_ZIP, unpacked as a
// user unpacks it, and what it takes to look into it and run it under Wine.
#pragma once

#include "harness/process.h"

#include <string>
#include <vector>

// The ZIP's path, as check-windows.sh names it.
std::string windowsZip();

// Unpacks the ZIP into the empty folder given and returns the path of the one
// folder it holds, renamed to topName where one is given.
std::string unpackWindowsZip(const std::string &into, const std::string &topName = "");

// Every regular file below the folder, as paths relative to it, sorted.
std::vector<std::string> filesBelow(const std::string &folder);

// Runs a program found on PATH (a MinGW tool, say) in the folder given, and
// returns what it did, its standard output with it.
ProcessResult runTool(const std::vector<std::string> &argv, const std::string &folder = ".");

// The path by which Windows programs under Wine reach a path of this machine:
// on Wine's Z: drive, which a prefix maps to the root folder.
std::string windowsPath(const std::string &path);
