// The model time of a step as an engineer reads it, from the value and the
// "units" attribute of the model file's time variable.
#ifndef KRM_MODEL_TIME_H
#define KRM_MODEL_TIME_H 1

#include <string>

// In a time unit (seconds, minutes, hours, days in their usual spellings):
// a duration, "00:15:00", with the days in front past a day, "2 d 03:00:00",
// and the milliseconds when there are any, "00:00:01.25". With a reference
// date ("hours since 2021-06-01 12:00:00"): the date and time it gives,
// "2021-06-03 15:00:00", in the reference's zone, which is named when the
// units name one. Any other units, or none, a reference date that is not in
// the calendar ("2021-02-31", "2021-06-01 25:00"), or a value too large to be
// a time: the number and the units as they are, "12.5 m3".
std::string formatModelTime(double value, const std::string& units);

// The same date and time in ISO 8601, for tables: "2021-06-03T15:00:00",
// "Z" or the offset after it when the units name a zone
// ("2021-06-03T15:00:00+02:00"). Empty when the units have no reference
// date formatModelTime reads, or the value is not a time.
std::string formatIsoDateTime(double value, const std::string& units);

// What a time value means in seconds: value * secondsPerUnit after the
// reference (seconds since 1970-01-01 UTC, a reference without a zone taken
// as UTC), or a plain duration without one. False for units formatModelTime
// shows as a plain number.
struct ModelTimeUnits
{
    double secondsPerUnit = 0.0;
    bool hasReference = false;
    double referenceSeconds = 0.0;
};
bool readModelTimeUnits(const std::string& units, ModelTimeUnits* parsed);

// How a time in the units from reads in the units to: to = offset + from *
// scale; 1 and 0 for the same units. False when they differ and do not both
// read as time units, each with a reference or neither (as the time lock
// compares models).
bool getModelTimeConversion(const std::string& from, const std::string& to, double* scale, double* offset);

#endif
