// Xorg with the dummy driver, and its monitors laid out.
#include "harness/xorg.h"

#include "harness/modes.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

// Writes an xorg.conf for the dummy driver and hands the server over to startXServer, which picks
// the display and waits for it. startSwitchingXorg builds on this with a driver folder from the
// environment, then lays out the monitors on the running server. Failure shows as an empty display
// name throughout, so callers must test that before they connect.
XServer startXorgDummy(const std::vector<std::string> &modes, const std::string &driverModules)
{
    if (geteuid() != 0) {
        fprintf(stderr, "Xorg with the dummy driver needs root here\n");
        return XServer();
    }
    if (access("/usr/lib/xorg/modules/drivers/dummy_drv.so", R_OK) != 0) {
        fprintf(stderr, "the dummy video driver (xserver-xorg-video-dummy) is not installed\n");
        return XServer();
    }
    std::string config;
    // The given folder comes first so that its driver is found before the stock one; the standard
    // folder is named too, as the server's other modules still come from there.
    if (!driverModules.empty())
        config += "Section \"Files\"\n    ModulePath \"" + driverModules + "\"\n"
                  "    ModulePath \"/usr/lib/xorg/modules\"\nEndSection\n";
    config += "Section \"ServerFlags\"\n"
              "    Option \"AutoAddDevices\" \"false\"\n"
              "    Option \"DontVTSwitch\" \"true\"\n"
              "EndSection\n"
              "Section \"Device\"\n    Identifier \"dummy\"\n    Driver \"dummy\"\n"
              "    VideoRam 64000\nEndSection\n"
              "Section \"Monitor\"\n    Identifier \"monitor\"\n"
              "    HorizSync 5.0-1000.0\n    VertRefresh 5.0-200.0\n";
    std::string modeNames;
    for (const std::string &mode : modes) {
        // Each mode is needed twice: its timings in the Monitor section, and its quoted name in
        // the screen's Modes line, where the first one listed is the one started in.
        config += "    Modeline \"" + mode + "\" " + modelineFor(mode) + "\n";
        modeNames += " \"" + mode + "\"";
    }
    config += "EndSection\n"
              "Section \"Screen\"\n    Identifier \"screen\"\n    Device \"dummy\"\n"
              "    Monitor \"monitor\"\n    DefaultDepth 24\n"
              "    SubSection \"Display\"\n        Depth 24\n        Modes" + modeNames + "\n"
              "    EndSubSection\nEndSection\n";
    TempFolder files = makeTempFolder();
    writeFile(files / "xorg.conf", config);
    std::vector<std::string> argv = {"Xorg", "-config", files / "xorg.conf", "-logfile", files / "Xorg.log"};
    // The folder moves into the returned server, so xorg.conf lasts as long as the server does.
    // argv already holds full paths of its own, which the move leaves intact.
    return startXServer(argv, std::move(files));
}

std::string switchingDriverModules()
{
    const char *modules = getenv("GHOSTRAIL_SWITCHING_DUMMY");
    // Unset and empty both give "", which startSwitchingXorg takes as no such build.
    return modules && *modules ? modules : "";
}

XServer startSwitchingXorg(const std::vector<MonitorSetup> &monitors, std::string *problem, std::string *failure)
{
    if (switchingDriverModules().empty()) {
        *problem = "GHOSTRAIL_SWITCHING_DUMMY names no switching build of the dummy driver";
        return XServer();
    }
    XServer server = startXorgDummy({"1024x768", "800x600"}, switchingDriverModules());
    if (server.display.empty()) {
        *problem = "no Xorg with the dummy driver here (needs root and xserver-xorg-video-dummy)";
        return server;
    }
    *failure = arrangeMonitors(server.display, monitors);
    // stop() also clears the display name, so a server whose layout failed is returned like one
    // that never started, with *failure set and *problem untouched.
    if (!failure->empty())
        server.stop();
    return server;
}
