// A library someone left in a downloaded folder, at a path that a split or
// relative preload path would name: loaded, it leaves the file PLANTED in the
// working folder.
#include <stdio.h>

__attribute__((constructor)) static void leaveAMark()
{
    if (FILE *mark = fopen("PLANTED", "w"))
        fclose(mark);
}
