// The display layer's decisions over plain data; see display_plan.h.
#include "display_plan.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

// Works out from plain structures, without calling the window system, which mode to ask for, how
// the screen is laid out while the demo runs, what to put back afterwards and which words the
// viewer reads. chooseMode picks among modes of the size wantedModeOf read. planRunLayout turns
// the layout before into the demo's; planRestore later weighs before, own and now against each
// other, setting by setting, and restoreGaps lists what a later reading still shows to differ. The
// describe functions turn such results into one line in the caller's buffer, cut where it is too
// long. Nothing is kept between calls.
WantedMode wantedModeOf(const char *modeString)
{
    // The forms GLUT tries in turn; only size and rate matter here.
    int width = -1, height = -1, depth = -1, refresh = -1;
    // The fuller forms come first, because sscanf returns the number of values it read before it
    // stopped. For "640x480@60" the first two forms stop at the @ with 2 values, and the third
    // reads all 3. Were the bare size tried earlier, it would match with 2 and the rate would be
    // lost.
    if (sscanf(modeString, "%ix%i:%i@%i", &width, &height, &depth, &refresh) != 4 &&
        sscanf(modeString, "%ix%i:%i", &width, &height, &depth) != 3 &&
        sscanf(modeString, "%ix%i@%i", &width, &height, &refresh) != 3 &&
        sscanf(modeString, "%ix%i", &width, &height) != 2 && sscanf(modeString, ":%i@%i", &depth, &refresh) != 2 &&
        sscanf(modeString, ":%i", &depth) != 1)
        sscanf(modeString, "@%i", &refresh);
    // "@60" gives {-1, -1, 60}: a missing size stays -1, which the describe functions tell by
    // testing width > 0. A missing or non-positive rate becomes 0, meaning that none was asked
    // for.
    return {width, height, refresh > 0 ? refresh : 0};
}

// Walks the arguments as GLUT does, so a later -display replaces an earlier one, and either
// replaces the environment's name. A -display that is the last word has no value and is passed
// over.
const char *displayGlutOpens(int argc, char *const *argv, const char *environment)
{
    const char *name = environment;
    for (int i = 1; i < argc; i++) {
        // GLUT takes the word after each of these as that option's value.
        if (strcmp(argv[i], "-display") == 0 && i + 1 < argc)
            name = argv[++i];
        else if (strcmp(argv[i], "-geometry") == 0)
            i++;
    }
    return name;
}

// Decides one step of waiting for the window to be mapped; the caller keeps the clocks. The
// deadline is tested before the repeat interval, so a wait that has run out ends even when another
// request is due.
MapStep nextMapStep(const MapWait &wait)
{
    if (wait.compositorMaps)
        return wait.waitedMs >= COMPOSITOR_MAP_DEADLINE_MS ? MAP_GIVE_UP
               : wait.sinceAskedMs >= MAP_AGAIN_MS         ? MAP_ASK_AGAIN
                                                           : MAP_WAIT;
    // Without a manager nobody else will map the window, so there is no waiting at all. With one,
    // the deadline leads to mapping it directly, where the compositor's branch above can only give
    // up.
    if (!wait.managerRuns || wait.waitedMs >= MAP_DEADLINE_MS)
        return MAP_IT_YOURSELF;
    return wait.sinceAskedMs >= MAP_AGAIN_MS ? MAP_ASK_AGAIN : MAP_WAIT;
}

// The comparison is strict: a difference of exactly RATE_TOLERANCE does not count as the same
// rate.
bool runsAtRate(double refresh, int rate)
{
    return fabs(refresh - rate) < RATE_TOLERANCE;
}

// The rate a monitor runs at now, told from the others of the same size.
static const double SAME_RATE = 0.5;

// Returns the index of the best mode of exactly the wanted size, or -1 where none has it, and
// whether the asked rate was met. Preference runs from the asked rate through the rate running now
// and the monitor's preferred mode to the fastest. With no rate asked, 59.94 Hz running, and 144
// and 60 Hz on offer, the 60 Hz mode wins, being 0.06 from the current rate.
ModeChoice chooseMode(const OfferedMode *modes, int count, const WantedMode &wanted, double currentRefresh)
{
    int asked = -1, current = -1, preferred = -1, fastest = -1;
    for (int i = 0; i < count; i++) {
        const OfferedMode &mode = modes[i];
        if (mode.width != wanted.width || mode.height != wanted.height)
            continue;
        // Several modes can lie within the tolerance, so the nearest is kept; on a tie the earlier
        // one stays.
        if (wanted.rate > 0 && runsAtRate(mode.refresh, wanted.rate) &&
            (asked < 0 || fabs(mode.refresh - wanted.rate) < fabs(modes[asked].refresh - wanted.rate)))
            asked = i;
        if (current < 0 && fabs(mode.refresh - currentRefresh) < SAME_RATE)
            current = i;
        if (preferred < 0 && mode.preferred)
            preferred = i;
        // The first mode of the right size always sets fastest, so it is -1 only when no mode has
        // that size. That is what lets it end the chain of choices below.
        if (fastest < 0 || mode.refresh > modes[fastest].refresh)
            fastest = i;
    }
    int chosen = asked >= 0 ? asked : current >= 0 ? current : preferred >= 0 ? preferred : fastest;
    return {chosen, asked >= 0};
}

double refreshOf(const ModeLine &mode)
{
    // RandR's flag bits for interlaced and double-scan modes.
    const unsigned long INTERLACE = 0x10, DOUBLE_SCAN = 0x20;
    // Totals of zero would divide by zero; 0.0 stands for a rate that is not known.
    if (mode.hTotal == 0 || mode.vTotal == 0)
        return 0.0;
    // The totals are multiplied as doubles so that the product cannot overflow an integer. A dot
    // clock of 148500000 over 2200 x 1125 gives 60 Hz.
    double rate = (double)mode.dotClock / ((double)mode.hTotal * mode.vTotal);
    // An interlaced frame is drawn as two fields, so 74250000 over 2200 x 1125 is 30 frames but
    // counts as 60 Hz. Double scan draws each line twice and halves the rate in the same way.
    if (mode.flags & INTERLACE)
        rate *= 2.0;
    if (mode.flags & DOUBLE_SCAN)
        rate /= 2.0;
    return rate;
}

// Compares modes by name and timings. The id only tells whether the CRTC is lit, 0 meaning dark,
// so two modes with different ids and the same contents are equal.
bool sameModeLine(const ModeLine &a, const ModeLine &b)
{
    if ((a.id == 0) != (b.id == 0))
        return false;
    // Both are dark here, and whatever the other fields hold does not matter.
    if (a.id == 0)
        return true;
    return strcmp(a.name, b.name) == 0 && a.width == b.width && a.height == b.height && a.dotClock == b.dotClock &&
           a.hSyncStart == b.hSyncStart && a.hSyncEnd == b.hSyncEnd && a.hTotal == b.hTotal && a.hSkew == b.hSkew &&
           a.vSyncStart == b.vSyncStart && a.vSyncEnd == b.vSyncEnd && a.vTotal == b.vTotal && a.flags == b.flags;
}

CrtcTransform identityTransform()
{
    CrtcTransform transform = {};
    transform.matrix[0] = transform.matrix[4] = transform.matrix[8] = FIXED_ONE;
    return transform;
}

// Looks at the matrix alone, bit for bit; filter and parameters are left to sameTransform.
bool isIdentity(const CrtcTransform &transform)
{
    return memcmp(transform.matrix, identityTransform().matrix, sizeof transform.matrix) == 0;
}

bool sameTransform(const CrtcTransform &a, const CrtcTransform &b)
{
    // The filter of an identity transform changes nothing the viewer sees.
    if (isIdentity(a) && isIdentity(b))
        return true;
    // The counts are compared before the parameters, so the length taken from a holds for b as
    // well.
    return memcmp(a.matrix, b.matrix, sizeof a.matrix) == 0 && strcmp(a.filter, b.filter) == 0 &&
           a.paramCount == b.paramCount && memcmp(a.params, b.params, sizeof(int32_t) * (size_t)a.paramCount) == 0;
}

// Compares the raw bytes, so a new field is covered without a change here. Padding bytes would be
// compared too, so the structure must not gain any.
bool samePanning(const CrtcPanning &a, const CrtcPanning &b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

// The order counts: the same outputs listed in another order are a difference.
static bool sameOutputs(const CrtcLayout &a, const CrtcLayout &b)
{
    if (a.outputCount != b.outputCount)
        return false;
    for (int k = 0; k < a.outputCount; k++) {
        if (a.outputs[k] != b.outputs[k])
            return false;
    }
    return true;
}

// Width and height are left out on purpose of the comparison's reach: they are derived by
// footprintOf from mode, rotation and transform, which are compared. A new setting of CrtcLayout
// that must be given back has to be added here.
bool sameCrtc(const CrtcLayout &a, const CrtcLayout &b)
{
    return a.crtc == b.crtc && sameModeLine(a.mode, b.mode) && a.x == b.x && a.y == b.y &&
           a.rotation == b.rotation && sameOutputs(a, b) && sameTransform(a.transform, b.transform) &&
           samePanning(a.panning, b.panning);
}

bool sameScreenLayout(const ScreenLayout &a, const ScreenLayout &b)
{
    if (a.valid != b.valid || a.width != b.width || a.height != b.height || a.mmWidth != b.mmWidth ||
        a.mmHeight != b.mmHeight || a.primary != b.primary || a.crtcCount != b.crtcCount)
        return false;
    // CRTCs are matched by id, not by place in the array, so two readings that list them in
    // another order are still the same layout.
    for (int i = 0; i < a.crtcCount; i++) {
        const CrtcLayout *other = findCrtc(b, a.crtcs[i].crtc);
        if (!other || !sameCrtc(a.crtcs[i], *other))
            return false;
    }
    return true;
}

// The pointer returned leads into the layout passed in and lasts no longer than it does. Null
// means that the layout has no such CRTC.
const CrtcLayout *findCrtc(const ScreenLayout &layout, unsigned long crtc)
{
    for (int i = 0; i < layout.crtcCount; i++) {
        if (layout.crtcs[i].crtc == crtc)
            return &layout.crtcs[i];
    }
    return nullptr;
}

static CrtcLayout *findCrtc(ScreenLayout &layout, unsigned long crtc)
{
    // The cast to a const reference picks the overload above; without it this function would call
    // itself for ever. Casting const away again is allowed because the layout came in as
    // non-const.
    return const_cast<CrtcLayout *>(findCrtc((const ScreenLayout &)layout, crtc));
}

// Only quarter turns swap width and height. A half turn, or any other bit of the rotation, leaves
// them as they are.
static bool sideways(unsigned rotation)
{
    return (rotation & (ROTATE_90 | ROTATE_270)) != 0;
}

void footprintOf(const ModeLine &mode, unsigned rotation, const CrtcTransform &transform, int *width, int *height)
{
    double w = sideways(rotation) ? mode.height : mode.width;
    double h = sideways(rotation) ? mode.width : mode.height;
    if (isIdentity(transform)) {
        *width = (int)w;
        *height = (int)h;
        // The identity returns the whole numbers directly, so no rounding can add a pixel.
        return;
    }
    // The bounding box of the picture's corners, as the server works it out.
    const int32_t *m = transform.matrix;
    const double corners[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
    double left = 1e18, top = 1e18, right = -1e18, bottom = -1e18;
    for (const auto &corner : corners) {
        // The matrix holds fixed-point numbers, FIXED_ONE being 1. The third row gives the divisor
        // for perspective, which is 1 for a plain scale.
        double x = (m[0] * corner[0] + m[1] * corner[1] + m[2]) / (double)FIXED_ONE;
        double y = (m[3] * corner[0] + m[4] * corner[1] + m[5]) / (double)FIXED_ONE;
        double z = (m[6] * corner[0] + m[7] * corner[1] + m[8]) / (double)FIXED_ONE;
        // A corner with divisor 0 has no finite place and would spoil the box.
        if (z == 0)
            continue;
        x /= z;
        y /= z;
        left = fmin(left, x);
        top = fmin(top, y);
        right = fmax(right, x);
        bottom = fmax(bottom, y);
    }
    *width = (int)ceil(right - floor(left));
    *height = (int)ceil(bottom - floor(top));
}

// Keeps the dots per inch of one axis: 3840 pixels, where 1920 were 508 mm, give 1016 mm. Without
// a pixel size to compare with, the millimetres stay.
static int scaledMillimetres(int pixels, int pixelsBefore, int mmBefore)
{
    return pixelsBefore > 0 ? (int)lround((double)pixels * mmBefore / pixelsBefore) : mmBefore;
}

// Grows the screen to hold every lit CRTC, keeping the dots per inch of the
// screen it had at `reference`.
static void growToFit(ScreenLayout *layout, const ScreenLayout &reference)
{
    int width = layout->width, height = layout->height;
    for (int i = 0; i < layout->crtcCount; i++) {
        const CrtcLayout &crtc = layout->crtcs[i];
        if (crtc.mode.id == 0)
            continue;
        if (crtc.x + crtc.width > width)
            width = crtc.x + crtc.width;
        if (crtc.y + crtc.height > height)
            height = crtc.y + crtc.height;
    }
    // Where nothing sticks out the millimetres stay untouched too; recomputing them could change a
    // size that nobody asked to change.
    if (width == layout->width && height == layout->height)
        return;
    layout->mmWidth = scaledMillimetres(width, reference.width, reference.mmWidth);
    layout->mmHeight = scaledMillimetres(height, reference.height, reference.mmHeight);
    layout->width = width;
    layout->height = height;
}

static void moveCrtc(CrtcLayout *crtc, int dx, int dy)
{
    crtc->x += dx;
    crtc->y += dy;
    // Panning coordinates are positions on the screen, so they travel with the CRTC. An area of
    // zero size is left alone, since shifted coordinates would make samePanning see a difference
    // where there is no panning.
    if (crtc->panning.width > 0 || crtc->panning.height > 0) {
        crtc->panning.left += dx;
        crtc->panning.top += dy;
        if (crtc->panning.trackWidth > 0 || crtc->panning.trackHeight > 0) {
            crtc->panning.trackLeft += dx;
            crtc->panning.trackTop += dy;
        }
    }
}

// Plans the screen with one CRTC switched to the mode, transform and panning removed, rotation
// kept. Neighbours to the right or below make room: going from 1920 to 2560 wide gives dx = 640,
// and a monitor at x = 1920 moves to 2560. Returns false where the CRTC is not in the layout, and
// *run is then a plain copy of before.
bool planRunLayout(const ScreenLayout &before, unsigned long crtc, const ModeLine &mode, ScreenLayout *run)
{
    *run = before;
    CrtcLayout *target = findCrtc(*run, crtc);
    if (!target)
        return false;
    // A copy, because the target is overwritten next while its old size and place decide who
    // moves.
    const CrtcLayout was = *target;
    target->mode = mode;
    target->transform = identityTransform();
    target->panning = CrtcPanning();
    footprintOf(mode, target->rotation, target->transform, &target->width, &target->height);
    // A smaller picture moves nobody: the neighbours keep their places and a gap is left.
    int dx = target->width > was.width ? target->width - was.width : 0;
    int dy = target->height > was.height ? target->height - was.height : 0;
    for (int i = 0; i < run->crtcCount; i++) {
        CrtcLayout &other = run->crtcs[i];
        if (other.crtc == crtc || other.mode.id == 0)
            continue;
        // Measured from the old right and bottom edges, each axis by itself, so a monitor that is
        // only beside the target does not move down.
        moveCrtc(&other, other.x >= was.x + was.width ? dx : 0, other.y >= was.y + was.height ? dy : 0);
    }
    // Has to come after the moves, since a shifted neighbour can be what reaches past the screen's
    // edge.
    growToFit(run, before);
    return true;
}

// The screen xrandr gives a layout when asked for no size: the box that holds
// every lit CRTC and its panning area; its millimetres kept where the size is
// the reference's, otherwise worked out at the dots per inch of its height,
// in whole millimetres as xrandr rounds them.
static void sizeAsXrandrWould(ScreenLayout *layout, const ScreenLayout &reference)
{
    int width = 0, height = 0;
    for (int i = 0; i < layout->crtcCount; i++) {
        const CrtcLayout &crtc = layout->crtcs[i];
        if (crtc.mode.id == 0)
            continue;
        int right = crtc.x + crtc.width, bottom = crtc.y + crtc.height;
        // A panning area can reach beyond the part shown at one time, and the screen must hold all
        // of it.
        if (crtc.panning.width > 0 && crtc.panning.left + crtc.panning.width > right)
            right = crtc.panning.left + crtc.panning.width;
        if (crtc.panning.height > 0 && crtc.panning.top + crtc.panning.height > bottom)
            bottom = crtc.panning.top + crtc.panning.height;
        width = right > width ? right : width;
        height = bottom > height ? bottom : height;
    }
    if (width == 0 || height == 0)
        return;  // nothing lit: xrandr would leave the size alone
    layout->width = width;
    layout->height = height;
    if (width == reference.width && height == reference.height) {
        layout->mmWidth = reference.mmWidth;
        layout->mmHeight = reference.mmHeight;
    } else if (reference.height > 0 && reference.mmHeight > 0) {
        // The casts cut off rather than round. With a reference of 1080 pixels and 286 mm, a
        // layout of 1920x1200 comes to 508.4 by 317.8 mm and is given as 508x317.
        double dpi = 25.4 * reference.height / reference.mmHeight;
        layout->mmWidth = (int)(25.4 * width / dpi);
        layout->mmHeight = (int)(25.4 * height / dpi);
    } else {
        // The reference has no usable height here, so there are no dots per inch to go by and each
        // axis is scaled by itself.
        layout->mmWidth = scaledMillimetres(width, reference.width, reference.mmWidth);
        layout->mmHeight = scaledMillimetres(height, reference.height, reference.mmHeight);
    }
}

static bool sameScreenSize(const ScreenLayout &a, const ScreenLayout &b)
{
    return a.width == b.width && a.height == b.height && a.mmWidth == b.mmWidth && a.mmHeight == b.mmHeight;
}

// Looks only at the CRTCs; the screen size and the primary output are the caller's concern.
static bool crtcsAsBefore(const ScreenLayout &layout, const ScreenLayout &before)
{
    if (layout.crtcCount != before.crtcCount)
        return false;
    for (int i = 0; i < layout.crtcCount; i++) {
        const CrtcLayout *was = findCrtc(before, layout.crtcs[i].crtc);
        if (!was || !sameCrtc(layout.crtcs[i], *was))
            return false;
    }
    return true;
}

// The screen's size to give back. Where the demo resized it and it is still
// the demo's, or the size xrandr chose after another program's change (which
// is only right for the demo's layout), it is the size the layout given back
// needs; a size another program chose itself stays, grown to hold the CRTCs.
static void sizeForRestore(ScreenLayout *result, const ScreenLayout &before, const ScreenLayout &own,
                           const ScreenLayout &now)
{
    // Asks what xrandr would have chosen for the CRTCs as they are now. If the present size is
    // that one, it followed from the layout and was not picked by hand. Only pixels are compared,
    // as millimetres may be rounded differently.
    ScreenLayout nowsOwnChoice = now;
    sizeAsXrandrWould(&nowsOwnChoice, before);
    bool chosenForTheDemo = sameScreenSize(now, own) ||
                            (now.width == nowsOwnChoice.width && now.height == nowsOwnChoice.height);
    // Equal sizes before and during the run mean that the demo never resized the screen, so there
    // is nothing of its own to undo.
    if (sameScreenSize(before, own) || !chosenForTheDemo) {
        growToFit(result, before);
    } else if (crtcsAsBefore(*result, before)) {
        // The old size is copied, not worked out, because it may have been larger than the box
        // around the CRTCs.
        result->width = before.width;
        result->height = before.height;
        result->mmWidth = before.mmWidth;
        result->mmHeight = before.mmHeight;
    } else {
        // Another program's change to some CRTC survived, so the old size may not fit and is
        // worked out anew.
        sizeAsXrandrWould(result, before);
    }
}

// Starts from the screen as it is now and puts a setting back only where the demo changed it
// (before differs from own) and it is still the demo's (now equals own). If the demo went from
// mode A to B, B goes back to A, but a C chosen by another program meanwhile stays. Each setting
// is judged by itself, so one changed elsewhere does not keep the others from coming back.
ScreenLayout planRestore(const ScreenLayout &before, const ScreenLayout &own, const ScreenLayout &now)
{
    ScreenLayout result = now;
    for (int i = 0; i < before.crtcCount; i++) {
        const CrtcLayout &was = before.crtcs[i];
        const CrtcLayout *mine = findCrtc(own, was.crtc);
        CrtcLayout *is = findCrtc(result, was.crtc);
        if (!mine || !is)
            continue;  // a CRTC the server no longer has, or the demo never saw
        // Set for the settings that decide the footprint; position, outputs and panning do not.
        bool changed = false;
        if (!sameModeLine(was.mode, mine->mode) && sameModeLine(is->mode, mine->mode)) {
            is->mode = was.mode;
            changed = true;
        }
        // x and y are one setting: if either was changed by another program, both stay. Neighbours
        // that planRunLayout moved aside return through this test.
        if ((was.x != mine->x || was.y != mine->y) && is->x == mine->x && is->y == mine->y) {
            is->x = was.x;
            is->y = was.y;
        }
        if (was.rotation != mine->rotation && is->rotation == mine->rotation) {
            is->rotation = was.rotation;
            changed = true;
        }
        if (!sameOutputs(was, *mine) && sameOutputs(*is, *mine)) {
            is->outputCount = was.outputCount;
            memcpy(is->outputs, was.outputs, sizeof is->outputs);
        }
        if (!sameTransform(was.transform, mine->transform) && sameTransform(is->transform, mine->transform)) {
            is->transform = was.transform;
            changed = true;
        }
        if (!samePanning(was.panning, mine->panning) && samePanning(is->panning, mine->panning))
            is->panning = was.panning;
        // Done once after all the settings, since mode, rotation and transform enter together. A
        // dark CRTC has no mode to measure.
        if (changed && is->mode.id != 0)
            footprintOf(is->mode, is->rotation, is->transform, &is->width, &is->height);
    }
    if (before.primary != own.primary && now.primary == own.primary)
        result.primary = before.primary;
    // Last, because the size depends on the places and footprints settled above.
    sizeForRestore(&result, before, own, now);
    return result;
}

// Counts on past max without storing, so a full array loses entries but not the number of them.
static void noteGap(RestoreGap *gaps, int max, int *count, RestoreField field, unsigned long crtc,
                    unsigned long output)
{
    if (*count < max)
        gaps[*count] = {field, crtc, output};
    (*count)++;
}

// Returns the number of differences found, which can exceed max; the array then holds only the
// first max. Gaps of one CRTC are noted one after another, which describeRestoreGaps needs to
// group them.
int restoreGaps(const ScreenLayout &planned, const ScreenLayout &read, RestoreGap *gaps, int max)
{
    int count = 0;
    for (int i = 0; i < planned.crtcCount; i++) {
        const CrtcLayout &wanted = planned.crtcs[i];
        const CrtcLayout *is = findCrtc(read, wanted.crtc);
        if (!is)
            continue;  // gone from the server meanwhile
        // The output serves to name the gap: the first one that should be lit, else the first lit
        // now, else 0.
        unsigned long output = wanted.outputCount > 0 ? wanted.outputs[0] : is->outputCount > 0 ? is->outputs[0] : 0;
        auto note = [&](RestoreField field) { noteGap(gaps, max, &count, field, wanted.crtc, output); };
        if (!sameModeLine(wanted.mode, is->mode) || !sameOutputs(wanted, *is))
            note(GAP_MODE);
        // With either side dark the mode gap already says it, and the remaining settings would
        // only repeat the same trouble.
        if (wanted.mode.id == 0 || is->mode.id == 0)
            continue;
        if (wanted.rotation != is->rotation)
            note(GAP_ROTATION);
        if (!sameTransform(wanted.transform, is->transform))
            note(GAP_TRANSFORM);
        if (!samePanning(wanted.panning, is->panning))
            note(GAP_PANNING);
        if (wanted.x != is->x || wanted.y != is->y)
            note(GAP_POSITION);
    }
    // Gaps of the whole screen carry CRTC 0, which is how the describing code knows that they have
    // no owner.
    if (!sameScreenSize(planned, read))
        noteGap(gaps, max, &count, GAP_SCREEN_SIZE, 0, 0);
    if (planned.primary != read.primary)
        noteGap(gaps, max, &count, GAP_PRIMARY, 0, 0);
    return count;
}

// The last two names bring their own article, because no monitor's name is put before them.
static const char *fieldName(RestoreField field)
{
    switch (field) {
    case GAP_MODE:
        return "mode";
    case GAP_ROTATION:
        return "rotation";
    case GAP_TRANSFORM:
        return "transform";
    case GAP_PANNING:
        return "panning";
    case GAP_POSITION:
        return "position";
    case GAP_SCREEN_SIZE:
        return "the screen size";
    case GAP_PRIMARY:
        return "the primary output";
    }
    return "";
}

static void append(char *line, size_t size, const char *text)
{
    size_t used = strlen(line);
    // A full line is left as it is; otherwise snprintf cuts the text to the room left and still
    // ends the string.
    if (used + 1 < size)
        snprintf(line + used, size - used, "%s", text);
}

// Expects gaps of one CRTC side by side and names in step with gaps, and count must not exceed the
// entries filled in. Mode and position of DP-1 followed by the screen size read "DP-1's mode and
// position; the screen size".
void describeRestoreGaps(const RestoreGap *gaps, const char *const *names, int count, char *line, size_t size)
{
    snprintf(line, size, "ghostrail: after two tries these are not as they were before the demo: ");
    for (int i = 0; i < count; i++) {
        // CRTC 0 never forms a group, so gaps of the whole screen are parted by semicolons even
        // when they follow each other.
        bool sameGroup = i > 0 && gaps[i].crtc != 0 && gaps[i].crtc == gaps[i - 1].crtc;
        bool groupEnds = i + 1 == count || gaps[i + 1].crtc == 0 || gaps[i + 1].crtc != gaps[i].crtc;
        if (i > 0)
            append(line, size, !sameGroup ? "; " : groupEnds ? " and " : ", ");
        if (gaps[i].crtc != 0 && !sameGroup) {
            char owner[MODE_NAME_SIZE + 48];
            snprintf(owner, sizeof owner, "%s's ", names[i]);
            append(line, size, owner);
        }
        append(line, size, fieldName(gaps[i].field));
    }
}

// Starts from a picture that is neither scaled nor panned: factor 1.0, view 0x0, no remedy.
// Callers then fill in only what differs.
ViewerPicture viewerPicture(const char *why, const WantedMode &wanted, int width, int height)
{
    return {why, wanted, width, height, 1.0, "", "", 0, 0};
}

// At a whole-number scale each X pixel covers a square of the monitor's
// pixels (sway repeats it there, mutter smooths its edges); at any other some
// come out wider than others, or all are smoothed across the monitor's pixels.
static const double WHOLE = 0.01;

// A 1920x1080 window scaled by 1.5 is shown at 2880x1620, and against a wanted width of 1920 its
// steps come out 1.50 times as large. Where no width was asked for, there is nothing to compare
// with and that part is left out.
void describeScaledPicture(char *text, size_t size, int width, int height, double scale, int wantedWidth)
{
    int shownWidth = (int)lround(width * scale);
    int shownHeight = (int)lround(height * scale);
    char widths[160] = "";
    if (wantedWidth > 0) {
        char grain[96];
        long whole = lround(scale);
        if (fabs(scale - (double)whole) < WHOLE)
            snprintf(grain, sizeof grain, "each of its pixels %ldx%ld on the monitor", whole, whole);
        else
            snprintf(grain, sizeof grain, "each of its pixels %.2f wide on the monitor, with uneven or blurred edges",
                     scale);
        snprintf(widths, sizeof widths, ", and widths and steps come out %.2f times as large, %s",
                 width * scale / wantedWidth, grain);
    }
    snprintf(text, size, ", which the compositor scales %.2f times to %dx%d%s", scale, shownWidth, shownHeight,
             widths);
}

// The word must be given in lower case. Setting bit 0x20 lowers ASCII letters and leaves a space
// alone, so "gnome shell" matches "GNOME Shell". The test for the terminator stops the inner loop
// at the end of the text.
static bool containsIgnoringCase(const char *text, const char *word)
{
    size_t length = strlen(word);
    for (const char *at = text; *at; at++) {
        size_t k = 0;
        while (k < length && at[k] && (at[k] | 0x20) == word[k])
            k++;
        if (k == length)
            return true;
    }
    return false;
}

CompositorKind compositorNamed(const char *windowManagerName)
{
    // wlroots names its X window manager "wlroots wm"; mutter's is "Mutter" or
    // "GNOME Shell", KWin's "KWin".
    if (!windowManagerName)
        return OTHER_COMPOSITOR;
    if (containsIgnoringCase(windowManagerName, "wlroots") || containsIgnoringCase(windowManagerName, "sway"))
        return WLROOTS_COMPOSITOR;
    if (containsIgnoringCase(windowManagerName, "mutter") || containsIgnoringCase(windowManagerName, "gnome shell"))
        return MUTTER_COMPOSITOR;
    if (containsIgnoringCase(windowManagerName, "kwin"))
        return KWIN_COMPOSITOR;
    return OTHER_COMPOSITOR;
}

// Goes by the window's middle, so one that overlaps two outputs belongs to one of them. A window
// 1920 wide at x = 1900 has its middle at 2860, on an output that starts at 1920. Returns -1 where
// the middle lies on none.
int landedOutput(const CompositorLanding &landing)
{
    int middleX = landing.x + landing.width / 2, middleY = landing.y + landing.height / 2;
    for (int i = 0; i < landing.count; i++) {
        // The right and bottom edges are excluded, so a middle on the border between neighbours is
        // not claimed by both.
        const CompositorOutput &output = landing.outputs[i];
        if (middleX >= output.x && middleX < output.x + output.width && middleY >= output.y &&
            middleY < output.y + output.height)
            return i;
    }
    return -1;
}

// Closer to 1 than this prints as 1.00, and is taken as unscaled.
static const double UNSCALED = 0.005;

// Divides the pixels the output is driven at by those X programs see: 3840 over 1920 is 2. An
// unknown width counts as unscaled. Values near 1 are returned as exactly 1.0, which lets callers
// compare with ==.
static double scaleOf(const CompositorOutput &output, int width)
{
    double scale = output.modeWidth > 0 && width > 0 ? (double)output.modeWidth / width : 1.0;
    return fabs(scale - 1.0) < UNSCALED ? 1.0 : scale;
}

// The size alone is not enough: an output driven at 3840x2160 and scaled by 2 also shows
// 1920x1080, but not pixel for pixel.
static bool showsUnscaled(const CompositorOutput &output, int width, int height)
{
    return output.width == width && output.height == height && scaleOf(output, output.width) == 1.0;
}

// What makes X programs draw at the output's own pixels on this compositor
// (measured: KWin's setting exact at 1.5 and 2 with the output's mode in
// README.txt, mutter without fractional scaling at 2).
static const char *unscaledBy(CompositorKind compositor)
{
    // Null means that there is no such setting to name, and describeRemedy then advises setting
    // the output's scale to 1.
    switch (compositor) {
    case KWIN_COMPOSITOR:
        return "choose \"Apply scaling themselves\" for legacy X11 applications in the display settings";
    case MUTTER_COMPOSITOR:
        return "turn fractional scaling off (mutter's experimental scale-monitor-framebuffer)";
    default:
        return nullptr;
    }
}

// How to have the window put on another output (named by the %s), where
// the compositor lets the user choose: sway opens it on the output that has
// the focus, KWin on the primary one.
static const char *movedBy(CompositorKind compositor)
{
    // The result is used as a format string, so each text must keep exactly one %s and no other
    // conversion.
    switch (compositor) {
    case WLROOTS_COMPOSITOR:
    case OTHER_COMPOSITOR:
        return "start the demo from a terminal on %s";
    case KWIN_COMPOSITOR:
        return "make %s the primary display";
    default:
        return nullptr;  // mutter puts the window where the demo asks
    }
}

// Finds the shortest way to an exact picture. An output that shows the wanted size unscaled only
// needs the window moved there. Otherwise the advice is put together from an optional move, an
// optional change of scale and the mode to write down. With sway on eDP-1, driven at 2880x1800 and
// seen as 1920x1200, it reads "; set eDP-1's scale to 1 and write 2880x1800 in README.txt for an
// exact picture".
static void describeRemedy(const CompositorLanding &landing, int landed, char *text, size_t size)
{
    const CompositorOutput &on = landing.outputs[landed];
    const WantedMode &wanted = landing.wanted;
    // The first output of each kind: exact already shows the wanted picture, driven runs at the
    // wanted mode but may be scaled, sameSize looks the same to X programs as the one landed on.
    int exact = -1, driven = -1, sameSize = -1;
    for (int i = 0; i < landing.count; i++) {
        const CompositorOutput &other = landing.outputs[i];
        if (i == landed)
            continue;
        if (exact < 0 && showsUnscaled(other, wanted.width, wanted.height))
            exact = i;
        if (driven < 0 && other.modeWidth == wanted.width && other.modeHeight == wanted.height)
            driven = i;
        if (sameSize < 0 && other.width == landing.width && other.height == landing.height)
            sameSize = i;
    }
    const char *moved = movedBy(landing.compositor);
    char move[96] = "";
    // Without a way to move the window, knowing a better output is no help, and the advice stays
    // with the present one.
    if (exact >= 0 && moved) {
        snprintf(move, sizeof move, moved, "it");
        snprintf(text, size, "; %s shows %dx%d to X programs%s, pixel for pixel: %s for an exact picture",
                 landing.outputs[exact].name, wanted.width, wanted.height, exact == sameSize ? " too" : "", move);
        return;
    }
    char both[128] = "";
    // Two outputs of equal size are easily confused by the viewer, so both are named.
    if (sameSize >= 0)
        snprintf(both, sizeof both, "; %s and %s both show %dx%d to X programs", on.name,
                 landing.outputs[sameSize].name, landing.width, landing.height);
    // The output to test on: the one driven at README.txt's mode, if any.
    bool here = on.modeWidth == wanted.width && on.modeHeight == wanted.height;
    // The condition is the whole chain of ||. Both choices are elements of the same array and
    // target refers to one of them without a copy, so the comparisons of addresses below hold.
    const CompositorOutput &target = here || driven < 0 || !moved ? on : landing.outputs[driven];
    if (&target != &on) {
        snprintf(move, sizeof move, moved, target.name);
        size_t used = strlen(move);
        snprintf(move + used, sizeof move - used, ", ");
    }
    const char *unscaled = unscaledBy(landing.compositor);
    char scale[160] = "";
    // For the output landed on, the window's own width is the measure; for another one there is
    // only the width the output reports.
    double targetScale = &target == &on ? scaleOf(on, landing.width) : scaleOf(target, target.width);
    if (targetScale != 1.0) {
        if (unscaled)
            snprintf(scale, sizeof scale, "%s and ", unscaled);
        else
            snprintf(scale, sizeof scale, "set %s's scale to 1 and ", target.name);
    }
    snprintf(text, size, "%s; %s%swrite %dx%d in README.txt for an exact picture", both, move, scale,
             target.modeWidth, target.modeHeight);
}

// Returns false and leaves the line untouched where the picture is exact, so there is nothing to
// tell.
bool describeCompositorPicture(const CompositorLanding &landing, char *line, size_t size)
{
    int landed = landedOutput(landing);
    const CompositorOutput *on = landed >= 0 ? &landing.outputs[landed] : nullptr;
    // Off every output there is no mode to compare with, and the picture is taken as unscaled.
    double scale = on ? scaleOf(*on, landing.width) : 1.0;
    const WantedMode &wanted = landing.wanted;
    if (scale == 1.0 && landing.width == wanted.width && landing.height == wanted.height)
        return false;
    char why[160];
    if (on)
        snprintf(why, sizeof why, "XWayland cannot switch a monitor's mode, and the compositor put the window on %s",
                 on->name);
    else
        snprintf(why, sizeof why, "XWayland cannot switch a monitor's mode, and the compositor put the window at "
                 "%dx%d%+d%+d", landing.width, landing.height, landing.x, landing.y);
    char remedy[512] = "";
    // A remedy is advice about a particular output, so it needs one that was found.
    if (on)
        describeRemedy(landing, landed, remedy, sizeof remedy);
    ViewerPicture picture = viewerPicture(why, wanted, landing.width, landing.height);
    picture.factor = scale;
    picture.remedy = remedy;
    describeViewerPicture(picture, line, size);
    return true;
}

void describeViewerPicture(const ViewerPicture &picture, char *line, size_t size)
{
    char consequence[320] = "";
    const WantedMode &wanted = picture.wanted;
    // The factor counts as well: a window of the wanted size that the compositor enlarges is not
    // exact.
    bool exactSize = picture.factor == 1.0 && picture.width == wanted.width && picture.height == wanted.height;
    // One consequence is told, the scaling first. Without it, 2560 pixels for a wanted 1920 give
    // "1.33 times as large", and 1920x1200 for 1920x1080 leaves the widths exact but not the
    // height. With no wanted width the text stays empty.
    if (picture.factor != 1.0)
        describeScaledPicture(consequence, sizeof consequence, picture.width, picture.height, picture.factor,
                              wanted.width);
    else if (wanted.width > 0 && picture.width != wanted.width)
        snprintf(consequence, sizeof consequence, ", and widths and steps come out %.2f times as large",
                 (double)picture.width / wanted.width);
    else if (wanted.width > 0 && !exactSize)
        snprintf(consequence, sizeof consequence, ", widths and steps exact but not the mode's height");
    // The pointer is hidden over the picture, and the monitor follows it.
    char part[192] = "";
    // Panning can come with an exact size too, so the joining word changes: ", but " limits the
    // good news, while "; " adds to the bad.
    if (picture.viewWidth > 0)
        snprintf(part, sizeof part, "%s%s pans: it shows only %dx%d of it at a time, the part around the hidden pointer",
                 exactSize ? ", but " : "; ", picture.monitor, picture.viewWidth, picture.viewHeight);
    const char *remedy = picture.remedy ? picture.remedy : "";
    if (exactSize)
        snprintf(line, size, "ghostrail: %s, so the picture is %dx%d as README.txt asks%s%s", picture.why,
                 picture.width, picture.height, part, remedy);
    else
        snprintf(line, size, "ghostrail: %s, so the picture is not exact: it is %dx%d%s%s%s", picture.why,
                 picture.width, picture.height, consequence, part, remedy);
}

void describeMissingRate(const char *monitor, const WantedMode &wanted, double refresh, bool wholeHertz, char *line,
                         size_t size)
{
    char instead[96];
    // A rate of 0 or less means unknown and must not be printed as a figure. Whole hertz are
    // printed without decimals, since "60.00" would claim a precision the reading lacks.
    if (refresh <= 0)
        snprintf(instead, sizeof instead, "and the rate it runs at instead is not reported");
    else if (wholeHertz)
        snprintf(instead, sizeof instead, "so it runs at what Windows reports as %.0f Hz, in whole hertz", refresh);
    else
        snprintf(instead, sizeof instead, "so it runs at %.2f Hz", refresh);
    snprintf(line, size, "ghostrail: %s has no %dx%d at %d Hz, %s", monitor, wanted.width, wanted.height,
             wanted.rate, instead);
}

// Writes only the reason, without the program's name in front, because the caller sets it into a
// longer sentence that adds it.
void describeMissingMode(const char *monitor, const WantedMode &wanted, bool sideways, bool turnedOffers,
                         char *line, size_t size)
{
    // Both conditions are needed: the monitor is turned, and it does offer the size with width and
    // height swapped. For a wanted 1920x1080 the text then names 1080x1920 as the size to write.
    if (sideways && turnedOffers)
        snprintf(line, size, "%s is turned on its side, so README.txt names its %dx%d mode as the viewer sees it, %dx%d",
                 monitor, wanted.width, wanted.height, wanted.height, wanted.width);
    else
        snprintf(line, size, "%s has no %dx%d mode", monitor, wanted.width, wanted.height);
}
