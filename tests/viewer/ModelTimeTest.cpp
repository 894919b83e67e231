// The model time as the status line writes it, for the units model files
// carry, as a table.
#include "ModelTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The rows fall into three groups: plain durations, reference dates, and input returned as number
// and units. A duration is split into days and a clock time: 200000 s is 2 days (172800 s) and
// 27200 s, which is 07:33:20. Days appear from 86400 s on, and a fraction of a second shows at
// most three digits, without trailing zeros.
TEST(ModelTime, FormatsByUnits)
{
    struct Case { double value; const char* units; const char* text; };
    // With a reference date the value is added in the calendar: 36 hours after noon on 1 June is
    // midnight starting 3 June. A zone is written in one form, -6:00 as -06:00, and the clock time
    // stays in that zone. 29 February is accepted for 2000 and 2024 but refused for 1900 and 2021.
    // Second 60 passes at 23:59:60, where adding 0 gives the next midnight, but not at 12:00:60. A
    // value too large for a date, such as 1e300, falls back to plain text as well.
    const Case cases[] = {
        // Durations in every unit spelling, days past a day, milliseconds.
        {900.0, "s", "00:15:00"},
        {0.0, "seconds", "00:00:00"},
        {59.5, "sec", "00:00:59.5"},
        {1.25, "second", "00:00:01.25"},
        {490.909088134765625, "s", "00:08:10.909"},
        {86399.0, "s", "23:59:59"},
        {86400.0, "s", "1 d 00:00:00"},
        {200000.0, "  s  ", "2 d 07:33:20"},
        {90.0, "minutes", "01:30:00"},
        {2.5, "min", "00:02:30"},
        {36.0, "hours", "1 d 12:00:00"},
        {1.5, "h", "01:30:00"},
        {1.5, "hr", "01:30:00"},
        {2.0, "days", "2 d 00:00:00"},
        {0.25, "d", "06:00:00"},
        {-30.0, "s", "-00:00:30"},
        {900.0, "Seconds", "00:15:00"},
        // A CF reference date: the date and time it gives.
        {900.0, "seconds since 2021-06-01 12:00:00", "2021-06-01 12:15:00"},
        {36.0, "hours since 2021-06-01 12:00:00", "2021-06-03 00:00:00"},
        {1.0, "days since 2020-02-28", "2020-02-29 00:00:00"},
        {1.0, "days since 2021-02-28", "2021-03-01 00:00:00"},
        {-1.0, "days since 1970-01-01", "1969-12-31 00:00:00"},
        {1600000000.0, "seconds since 1970-01-01 00:00:00", "2020-09-13 12:26:40"},
        {30.0, "minutes since 1970-1-1 0:0:0", "1970-01-01 00:30:00"},
        {0.5, "seconds since 2021-06-01T12:00:00Z", "2021-06-01 12:00:00.5 UTC"},
        {0.0, "hours since 2021-06-01 12:00:00 UTC", "2021-06-01 12:00:00 UTC"},
        {1.0, "hours since 2021-06-01 12:00 -6:00", "2021-06-01 13:00:00 -06:00"},
        {0.0, "hours since 2021-06-01 12:00:00.25 +05:30", "2021-06-01 12:00:00.25 +05:30"},
        // Anything else: the number and the units as they are.
        {12.5, "", "12.5"},
        {12.5, "m3/s", "12.5 m3/s"},
        {3.0, "years", "3 years"},
        {3.0, "seconds since yesterday", "3 seconds since yesterday"},
        {3.0, "seconds since 2021-13-01", "3 seconds since 2021-13-01"},
        {3.0, "seconds since 2021-06-01 25:00", "3 seconds since 2021-06-01 25:00"},
        {3.0, "seconds since 2021-06-01 12:00 +99:00", "3 seconds since 2021-06-01 12:00 +99:00"},
        // Dates and times that are not in the calendar are not moved to one
        // that is; a leap second is.
        {3.0, "s since 2021-02-31", "3 s since 2021-02-31"},
        {3.0, "seconds since 2021-02-29", "3 seconds since 2021-02-29"},
        {3.0, "seconds since 1900-02-29", "3 seconds since 1900-02-29"},
        {3.0, "seconds since 2021-04-31", "3 seconds since 2021-04-31"},
        {3.0, "seconds since 2021-06-00", "3 seconds since 2021-06-00"},
        {3.0, "seconds since 2021-00-10", "3 seconds since 2021-00-10"},
        {3.0, "seconds since 2021-12-32", "3 seconds since 2021-12-32"},
        {3.0, "seconds since 2021-06-01 24:00:00", "3 seconds since 2021-06-01 24:00:00"},
        {3.0, "seconds since 2021-06-01 12:60", "3 seconds since 2021-06-01 12:60"},
        {3.0, "seconds since 2021-06-01 12:00:60", "3 seconds since 2021-06-01 12:00:60"},
        {3.0, "seconds since 2021-06-01T12:00:61Z", "3 seconds since 2021-06-01T12:00:61Z"},
        {1.0, "days since 2000-02-29", "2000-03-01 00:00:00"},
        {1.0, "days since 2024-02-29 06:00", "2024-03-01 06:00:00"},
        {0.0, "seconds since 2016-12-31 23:59:60", "2017-01-01 00:00:00"},
        {1e300, "s", "1e+300 s"},
        {1e300, "days since 2000-01-01", "1e+300 days since 2000-01-01"},
        {1.0, "seconds since 123456789-01-01", "1 seconds since 123456789-01-01"},
    };
    // All rows run even after a failure, so the message has to carry the value and units to tell
    // which one failed.
    for (const Case& c : cases)
        EXPECT_EQ(c.text, formatModelTime(c.value, c.units)) << c.value << " " << c.units;
}

// NaN and the infinities can't be split into days and hours, so they take the same way out as
// unknown units, with the sign of minus infinity kept.
TEST(ModelTime, ValuesThatAreNoTimeAreShownAsTheyAre)
{
    EXPECT_EQ("nan s", formatModelTime(std::numeric_limits<double>::quiet_NaN(), "s"));
    EXPECT_EQ("inf s", formatModelTime(std::numeric_limits<double>::infinity(), "s"));
    // A valid reference date doesn't change that: the units are repeated whole, date included.
    EXPECT_EQ("-inf hours since 2000-01-01",
              formatModelTime(-std::numeric_limits<double>::infinity(), "hours since 2000-01-01"));
}

// Another file's times in the first's units: the same instant, or refused
// when the units do not both read as times with a reference each or neither.
TEST(ModelTime, TimesConvertBetweenUnitsThatBothReadAsTimes)
{
    struct Case { const char* from; const char* to; bool converts; double value, converted; };
    const Case cases[] = {
        {"m3", "m3", true, 2.5, 2.5},
        {"", "", true, 7.0, 7.0},
        {"hours", "seconds", true, 1.5, 5400.0},
        {"minutes", "hours", true, 90.0, 1.5},
        {"hours since 2024-02-29 23:00:00", "seconds since 2024-03-01 00:00:00", true, 1.5, 1800.0},
        {"days since 2024-03-01", "hours since 2024-03-01 06:00 +06:00", true, 0.5, 12.0},
        {"hours", "seconds since 2024-03-01 00:00:00", false, 0.0, 0.0},
        {"seconds since 2024-03-01", "seconds", false, 0.0, 0.0},
        {"m3", "seconds", false, 0.0, 0.0},
        {"", "seconds", false, 0.0, 0.0},
        {"hours since 2021-02-31", "seconds since 2024-03-01", false, 0.0, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        double scale = 0.0, offset = 0.0;
        ASSERT_EQ(c.converts, getModelTimeConversion(c.from, c.to, &scale, &offset));
        if (c.converts)
        {
            EXPECT_DOUBLE_EQ(c.converted, offset + c.value * scale);
        }
    }
}

// The tables' datetime: ISO 8601, the zone as the units name it; nothing
// for units without a reference date, or a value that is no time.
TEST(ModelTime, DatesForTablesAreIso8601)
{
    struct Case { double value; const char* units; const char* iso; };
    const Case cases[] = {
        {1800.0, "seconds since 2024-03-01 00:00:00", "2024-03-01T00:30:00"},
        {1.5, "hours since 2024-02-29 23:00:00", "2024-03-01T00:30:00"},
        {0.25, "seconds since 2024-03-01", "2024-03-01T00:00:00.25"},
        {90.0, "minutes since 2021-06-01 12:00:00 UTC", "2021-06-01T13:30:00Z"},
        {1.0, "days since 2021-06-01 00:00 +02:00", "2021-06-02T00:00:00+02:00"},
        {60.0, "seconds", ""},
        {60.0, "m3", ""},
        {60.0, "", ""},
        {60.0, "hours since 2021-02-31", ""},
        {std::nan(""), "seconds since 2024-03-01", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.units);
        EXPECT_EQ(c.iso, formatIsoDateTime(c.value, c.units));
    }
}
