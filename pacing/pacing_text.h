// The few ways of writing numbers and rates that the judge, the report and
// the CSV share.
#pragma once

#include "pacing_judge.h"

#include <stdint.h>

#include <string>

std::string formatted(const char *format, ...) __attribute__((format(printf, 1, 2)));
// 1,234,567.
std::string withThousands(uint64_t n);
// "1 frame", "2 frames".
std::string plural(uint64_t n, const char *one, const char *many);
double secondsSinceFirst(const PacingRun &run, size_t i);
// --refresh where given, otherwise the X server's; 0 where neither.
double rateAsGiven(const PacingRun &run);
