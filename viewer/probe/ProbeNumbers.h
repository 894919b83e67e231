// Numbers of the probes as they are read and written: a point given as
// "X,Y" on the command line, and values in the fewest digits that read back
// as the same double.
#ifndef KRM_PROBE_NUMBERS_H
#define KRM_PROBE_NUMBERS_H 1

#include <string>

// Two finite decimal numbers with a comma between them and nothing else
// (blanks around either number allowed); false for anything else.
bool parseProbePoint(const std::string& text, double* x, double* y);

// One finite decimal number, blanks around it allowed; false for anything
// else (hexadecimal, "inf", "nan", an empty field).
bool parseProbeNumber(const std::string& text, double* value);

// The shortest text that reads back as the value; "nan" and "inf" as such.
std::string formatExact(double value);

// The shortest text that reads back as the same float: a value stored as a
// float, written without a double's digits of rounding noise.
std::string formatExactFloat(float value);

// The value with the given number of decimals, for the lines people read.
std::string formatFixed(double value, int decimals);

#endif
