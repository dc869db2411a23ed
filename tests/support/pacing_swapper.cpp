// Stands in for the demo under ghostrail-pacing where a test needs a program
// that swaps in ways the demo never does, as other programs the pacing
// library may be preloaded into do:
//   at X Y S      swaps S times in a window with its top-left corner at X, Y;
//   threads T S   T threads, each with a window of its own, swap S times each;
//   fork S C      swaps once, forks a child that swaps C times in a window of
//                 its own, then swaps S - 1 more times and waits for the child;
//   scribble      swaps 5 times, then writes nonsense over the shared record's
//                 header and tries to cut the record's file short, as any code
//                 in the demo's process could, and exits 3;
//   hostile       swaps 5 times, then fills the record with as many frames as
//                 it holds, 0 to 4,000 s apart at random;
//   hold S PATH   swaps S times, then waits until PATH is there.
// Each ends with status 0 unless said otherwise.
#include "pacing_record.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Window_ {
    Display *display = nullptr;
    Window window = 0;
    GLXContext context = nullptr;
};

Window_ openWindow(int x = 0, int y = 0)
{
    Window_ w;
    w.display = XOpenDisplay(nullptr);
    if (!w.display) {
        fprintf(stderr, "pacing_swapper: no display\n");
        exit(1);
    }
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 1, None};
    XVisualInfo *visual = glXChooseVisual(w.display, DefaultScreen(w.display), attributes);
    if (!visual) {
        fprintf(stderr, "pacing_swapper: no double-buffered visual\n");
        exit(1);
    }
    Window root = DefaultRootWindow(w.display);
    XSetWindowAttributes set = {};
    set.colormap = XCreateColormap(w.display, root, visual->visual, AllocNone);
    w.window = XCreateWindow(w.display, root, x, y, 64, 64, 0, visual->depth, InputOutput, visual->visual,
                             CWColormap, &set);
    XMapWindow(w.display, w.window);
    w.context = glXCreateContext(w.display, visual, nullptr, True);
    XFree(visual);
    glXMakeCurrent(w.display, w.window, w.context);
    return w;
}

void swap(const Window_ &w, int times)
{
    for (int i = 0; i < times; i++) {
        glClear(GL_COLOR_BUFFER_BIT);
        glXSwapBuffers(w.display, w.window);
    }
}

void closeWindow(Window_ &w)
{
    glXMakeCurrent(w.display, None, nullptr);
    glXDestroyContext(w.display, w.context);
    XDestroyWindow(w.display, w.window);
    XCloseDisplay(w.display);
}

void threads(int count, int swaps)
{
    std::vector<std::thread> running;
    for (int i = 0; i < count; i++) {
        running.emplace_back([swaps] {
            Window_ w = openWindow();
            swap(w, swaps);
            closeWindow(w);
        });
    }
    for (std::thread &thread : running)
        thread.join();
}

int forked(int swaps, int childSwaps)
{
    Window_ w = openWindow();
    swap(w, 1);
    pid_t child = fork();
    if (child == 0) {
        Window_ own = openWindow();
        swap(own, childSwaps);
        closeWindow(own);
        _exit(0);
    }
    swap(w, swaps - 1);
    int status = 0;
    waitpid(child, &status, 0);
    closeWindow(w);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

// The record as this process has it mapped (the library holds the mapping),
// and the mapping's range as /proc/self/map_files names it.
PacingRecord *mappedRecord(std::string &range)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("memfd:ghostrail-pacing") != std::string::npos) {
            range = line.substr(0, line.find(' '));
            return (PacingRecord *)strtoull(line.c_str(), nullptr, 16);
        }
    }
    return nullptr;
}

// The record after five swaps of a window of this process's own, or null.
PacingRecord *recordAfterFiveSwaps(std::string &range)
{
    Window_ w = openWindow();
    swap(w, 5);
    PacingRecord *record = mappedRecord(range);
    if (!record)
        fprintf(stderr, "pacing_swapper: no record mapped\n");
    return record;
}

int scribble()
{
    std::string range;
    PacingRecord *record = recordAfterFiveSwaps(range);
    if (!record)
        return 1;
    record->capacity = 0xFFFFFFFF;
    record->frames = UINT64_MAX;
    record->refreshHz = NAN;
    record->counters = -1;
    memset(record->refreshSource, '\x1b', sizeof record->refreshSource);
    memset(record->outputName, 'X', sizeof record->outputName);
    // Reading a mapping past the end of its file is a SIGBUS.
    int fd = open(("/proc/self/map_files/" + range).c_str(), O_RDWR);
    if (fd >= 0 && ftruncate(fd, 4096) == 0)
        fprintf(stderr, "pacing_swapper: the record was cut short\n");
    return 3;
}

int hostile()
{
    std::string range;
    PacingRecord *record = recordAfterFiveSwaps(range);
    if (!record)
        return 1;
    std::mt19937_64 random(1);
    int64_t at = record->frame[4].returnedNs;
    for (uint32_t i = 5; i < PACING_CAPACITY; i++) {
        at += (int64_t)(random() % 4000000000000ull);
        record->frame[i] = {at - 1000, at, -1, -1};
    }
    record->frames = PACING_CAPACITY;
    return 0;
}

int hold(int swaps, const char *path)
{
    Window_ w = openWindow();
    swap(w, swaps);
    while (access(path, F_OK) != 0)
        usleep(10000);
    closeWindow(w);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    XInitThreads();
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "at" && argc == 5) {
        Window_ w = openWindow(atoi(argv[2]), atoi(argv[3]));
        swap(w, atoi(argv[4]));
        closeWindow(w);
        return 0;
    }
    if (mode == "threads" && argc == 4) {
        threads(atoi(argv[2]), atoi(argv[3]));
        return 0;
    }
    if (mode == "fork" && argc == 4)
        return forked(atoi(argv[2]), atoi(argv[3]));
    if (mode == "scribble")
        return scribble();
    if (mode == "hostile")
        return hostile();
    if (mode == "hold" && argc == 4)
        return hold(atoi(argv[2]), argv[3]);
    fprintf(stderr, "usage: pacing_swapper at X Y S | threads T S | fork S C | scribble | hostile | hold S PATH\n");
    return 2;
}
