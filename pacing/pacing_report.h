// The short report ghostrail-pacing gives on standard error about a judged
// run: the rate, the verdict and the frames that departed from it.
#pragma once

#include "pacing_judge.h"

#include <string>

std::string pacingReport(const PacingRun &run, const PacingJudgement &judgement);
