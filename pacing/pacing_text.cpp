// The few ways of writing numbers that the judge, the report and the CSV share.
#include "pacing_text.h"

#include <stdarg.h>
#include <stdio.h>

double secondsSinceFirst(const PacingRun &run, size_t i)
{
    return (run.frames[i].returnedNs - run.frames[0].returnedNs) / 1e9;
}

std::string formatted(const char *format, ...)
{
    // Longer text is cut to 255 characters, so strings of open length are better joined on
    // outside.
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    return line;
}

std::string withThousands(uint64_t n)
{
    std::string digits = std::to_string(n);
    // Working from the right keeps the positions still to come valid: 1234567 gets a comma at 4,
    // then at 1. Stopping above 0 spares 123 a leading one.
    for (int i = (int)digits.size() - 3; i > 0; i -= 3)
        digits.insert((size_t)i, ",");
    return digits;
}

std::string plural(uint64_t n, const char *one, const char *many)
{
    return withThousands(n) + " " + (n == 1 ? one : many);
}


double rateAsGiven(const PacingRun &run)
{
    return run.givenHz > 0 ? run.givenHz : run.serverHz;
}
