// The per-frame record of a judged run, as CSV.
#pragma once

#include "pacing_judge.h"

#include <stdio.h>

// False when the file could not be written whole.
bool writePacingCsv(const PacingRun &run, const PacingJudgement &judgement, FILE *file);
