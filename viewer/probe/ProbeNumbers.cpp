/*
 * Reads and writes the probes' numbers as text. Both parsers go through parseNumber, which trims
 * blanks, limits the characters and then lets strtod decide; the exact formatters rely on
 * std::to_chars for the shortest text that reads back.
 */
#include "ProbeNumbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
    bool parseNumber(const std::string& text, double* value)
    {
        const std::string::size_type first = text.find_first_not_of(" \t");
        if (first == std::string::npos) return false;
        const std::string::size_type last = text.find_last_not_of(" \t");
        const std::string number = text.substr(first, last - first + 1);
        // strtod would take hexadecimal numbers and the names of infinity.
        if (number.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
        const char* start = number.c_str();
        char* end = 0;
        *value = std::strtod(start, &end);
        // strtod must use up the whole text: "1-2" passes the character check but stops at the
        // minus. "1e999" overflows to infinity and is refused. The value may have been written
        // even when this returns false.
        return end != start && *end == '\0' && std::isfinite(*value);
    }
}

bool parseProbeNumber(const std::string& text, double* value)
{
    return parseNumber(text, value);
}

bool parseProbePoint(const std::string& text, double* x, double* y)
{
    const std::string::size_type comma = text.find(',');
    if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos) return false;
    return parseNumber(text.substr(0, comma), x) && parseNumber(text.substr(comma + 1), y);
}

std::string formatExact(double value)
{
    if (std::isnan(value)) return "nan";
    char buffer[64];
    std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

std::string formatExactFloat(float value)
{
    // The float overload matters: 0.1f gives "0.1", where the same value widened to double would
    // give "0.10000000149011612".
    if (std::isnan(value)) return "nan";
    char buffer[64];
    std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

std::string formatFixed(double value, int decimals)
{
    if (!std::isfinite(value)) return formatExact(value);
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.*f", decimals, value);
    // No "-0.000" for a value that rounds to nothing.
    std::string text = buffer;
    // With 3 decimals, -0.0004 prints as "-0.000" and becomes "0.000", while -0.0006 keeps its
    // sign as "-0.001".
    if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    return text;
}
