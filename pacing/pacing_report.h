// What ghostrail-pacing tells about a run once the demo has ended: the short
// report for standard error and the per-frame record as CSV.
#pragma once

#include "pacing_record.h"

#include <stdio.h>

#include <string>

std::string pacingReport(const PacingRecord &record);
void writePacingCsv(const PacingRecord &record, FILE *file);
