// What a viewer sees on a test's X server (screen captures), and its
// windows, keyboard focus and pointer.
#pragma once

#include "harness/x_server.h"

#include <stdint.h>

#include <string>
#include <vector>

// The screen as the viewer sees it. Rows run from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB

    uint32_t at(int x, int y) const { return pixels[(size_t)y * width + x]; }
};

const uint32_t WHITE = 0xFFFFFF;
const uint32_t BLACK = 0x000000;
const uint32_t RED = 0xFF0000;

Picture captureScreen(const std::string &display);

// The columns of one row that hold the colour, as runs [first, last].
struct Span {
    int first;
    int last;
    int length() const { return last - first + 1; }
};
std::vector<Span> runsInRow(const Picture &picture, int row, uint32_t colour);
std::vector<Span> runsInColumn(const Picture &picture, int column, uint32_t colour);

// The window that has the keyboard focus (None or PointerRoot where no window has).
unsigned long inputFocus(const std::string &display);
void setInputFocus(const std::string &display, unsigned long window);
// The top-level window that keys typed now reach: the one with the focus, or
// where the focus follows the pointer (PointerRoot), the one under the pointer.
unsigned long keyboardWindow(const std::string &display);

// Whether the pointer shows no pixel at all where it stands (a blank cursor).
bool pointerIsBlank(const std::string &display);

// A top-level window by its name, or 0.
unsigned long findWindowNamed(const std::string &display, const std::string &name);
