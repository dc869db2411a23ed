// The demo's picture judged as a viewer sees it, the same way by every test
// of the real program: the binary's, the keys', the display's, the Wayland and
// the Windows tests. A picture is what one monitor shows, rows from the top:
// the bars stand from the 0.75 line, a height / 8 below the top edge, to the
// bottom row, and the overlay's red text fills the band above that line from
// the top-left corner. The checks report through GoogleTest.
#pragma once

#include "x_display.h"

#include <gtest/gtest.h>

#include <optional>

// Keys typed as a keyboard types them, by X keysym names ("minus", "d",
// "Escape"): through XTEST, or through a compositor's own keyboard.
typedef std::function<void(const std::vector<std::string> &keysymNames)> TypeKeys;
// What the viewer sees now: the screen, one monitor, one compositor output.
typedef std::function<Picture()> Capture;

TypeKeys typedOn(const std::string &display);

// The white runs of the bar row, three quarters of the way down, where only bars are.
std::vector<Span> barsIn(const Picture &picture);
// The one bar of the bar row where it is cut by no edge; none otherwise.
std::optional<Span> wholeBar(const Picture &picture);
// The rows above the 0.75 line, which only the overlay draws into.
std::vector<uint32_t> overlayBand(const Picture &picture);

// Pixels that are none of the picture's colours (black, white, red).
int otherColours(const Picture &picture);
int redPixels(const Picture &picture);
// The first row from the top with red in it; -1 where there is none.
int firstRedRow(const Picture &picture);

// `pixel` below is the size on the monitor of one of the picture's pixels,
// where a compositor scales the picture by a whole number; 1 otherwise.

// The bar stands in one piece from the 0.75 line to the bottom row.
void expectBarFromTheLineToTheBottom(const Picture &picture, const Span &bar, int pixel = 1);

// The overlay's text from the top-left corner: the heading in the top rows
// (its baseline on the 0.95 line, a 40th of the height down), text from the
// left edge, and nothing red below the band above the bars.
void expectOverlayFromTheCorner(const Picture &picture, int pixel = 1);

// Stops the bar (the step down to 0) and waits until it stands still;
// where it stood still elsewhere than `accepted` allows, or nowhere, lets it
// run a little and stops it again. Returns the bar, found by barIn, or none.
std::optional<Span> stopTheBar(const Capture &capture, const TypeKeys &type,
                               const std::function<bool(const Span &)> &accepted = nullptr,
                               const std::function<std::optional<Span>(const Picture &)> &barIn = wholeBar);

// Escape ends the demo with status 0, and nothing more on its standard output
// than `output` (a launcher's own lines); returns how it ended.
ProcessResult expectEscapeEnds(Child &demo, const TypeKeys &type, const std::string &output = "");
