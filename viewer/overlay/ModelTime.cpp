/*
 * Reads time units such as "hours since 2021-06-01 12:00 -6:00" and turns values in them into
 * durations, dates or ISO text, or finds the scale and offset between two such units. Formatting
 * and conversion both split the text at " since ", look the unit up in one table and parse the
 * reference into a day count from 1970-01-01. formatIsoDateTime rewrites what formatModelTime
 * prints, so the two layouts have to change together. Units that cannot be read lead to a plain
 * number, an empty string or false.
 */
#include "ModelTime.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace
{
    // Beyond this many seconds (some 30 000 years) a value is no model time,
    // and the arithmetic below could overflow.
    const double MAX_SECONDS = 1e12;

    // Changes bytes one for one, so a position found in the result also holds in the original
    // text; formatModelTime and readModelTimeUnits rely on that. The cast is needed because
    // tolower is undefined for negative char values.
    std::string lowerCase(const std::string& text)
    {
        std::string lower = text;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return lower;
    }

    std::string trim(const std::string& text)
    {
        size_t begin = text.find_first_not_of(" \t\r\n");
        if (begin == std::string::npos) return std::string();
        size_t end = text.find_last_not_of(" \t\r\n");
        return text.substr(begin, end - begin + 1);
    }

    // Seconds per unit, or 0 for a name that is no time unit we know.
    double secondsPerUnit(const std::string& name)
    {
        // Months and years have no entry, so values in them are shown as plain numbers.
        const struct { const char* name; double seconds; } units[] = {
            {"s", 1.0}, {"sec", 1.0}, {"secs", 1.0}, {"second", 1.0}, {"seconds", 1.0},
            {"min", 60.0}, {"mins", 60.0}, {"minute", 60.0}, {"minutes", 60.0},
            {"h", 3600.0}, {"hr", 3600.0}, {"hrs", 3600.0}, {"hour", 3600.0}, {"hours", 3600.0},
            {"d", 86400.0}, {"day", 86400.0}, {"days", 86400.0},
        };
        std::string lower = lowerCase(name);
        for (const auto& unit : units)
            if (lower == unit.name) return unit.seconds;
        return 0.0;
    }

    std::string plainNumber(double value, const std::string& units)
    {
        std::ostringstream text;
        text.precision(10);
        text << value;
        if (!units.empty()) text << " " << units;
        return text.str();
    }

    // Reads digits into value; false when there is none.
    bool readNumber(const std::string& text, size_t& pos, long& value, size_t maxDigits = 9)
    {
        // Moves pos past the digits it takes and leaves it alone when there are none. The limit of
        // 9 digits keeps value within a 32-bit long; further digits stay for the caller, so "2021"
        // read with a limit of 2 gives 20.
        size_t start = pos;
        value = 0;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && pos - start < maxDigits)
            value = value * 10 + (text[pos++] - '0');
        return pos > start;
    }

    // In the proleptic Gregorian calendar the dates are counted in.
    long daysInMonth(long year, long month)
    {
        // month must be 1 to 12, which parseReference tests first in the same condition. By the
        // leap rule 2000 has a 29 February and 1900 has none.
        static const long days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return month == 2 && leap ? 29 : days[month - 1];
    }

    struct Reference
    {
        long year = 0, month = 1, day = 1;
        double secondOfDay = 0.0;
        // Tells a stated zone of zero, shown as UTC, from no zone at all, which is shown without a
        // suffix.
        bool hasZone = false;
        long zoneMinutes = 0;
    };

    // "1970-01-01", "1970-1-1 0:0:0", "2021-06-01T12:00:00.5Z",
    // "2021-06-01 12:00 -6:00", "2021-06-01 12:00:00 UTC".
    bool parseReference(const std::string& text, Reference& ref)
    {
        size_t pos = 0;
        bool negativeYear = pos < text.size() && text[pos] == '-';
        if (negativeYear) ++pos;
        long hour = 0, minute = 0, second = 0;
        if (!readNumber(text, pos, ref.year, 5) || pos >= text.size() || text[pos++] != '-') return false;
        if (negativeYear) ref.year = -ref.year;
        if (!readNumber(text, pos, ref.month, 2) || pos >= text.size() || text[pos++] != '-') return false;
        if (!readNumber(text, pos, ref.day, 2)) return false;
        double fraction = 0.0;
        if (pos < text.size() && (text[pos] == 'T' || text[pos] == ' '))
        {
            size_t timePos = pos + 1;
            while (timePos < text.size() && text[timePos] == ' ') ++timePos;
            long h = 0;
            // pos moves on only if digits and a colon follow. In "2021-06-01 -6:00" they do not,
            // so the rest is left to be read as the zone.
            if (readNumber(text, timePos, h, 2) && timePos < text.size() && text[timePos] == ':')
            {
                pos = timePos + 1;
                hour = h;
                if (!readNumber(text, pos, minute, 2)) return false;
                if (pos < text.size() && text[pos] == ':')
                {
                    ++pos;
                    if (!readNumber(text, pos, second, 2)) return false;
                    if (pos < text.size() && text[pos] == '.')
                    {
                        size_t start = ++pos;
                        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
                        fraction = std::atof(("0." + text.substr(start, pos - start)).c_str());
                    }
                }
            }
        }
        // A date that is not in the calendar is not moved to one that is.
        if (ref.month < 1 || ref.month > 12 || ref.day < 1 || ref.day > daysInMonth(ref.year, ref.month) ||
            hour > 23 || minute > 59 || second > (hour == 23 && minute == 59 ? 60 : 59))
            return false;
        // A leap second, 23:59:60, gives 86400 here, which the sums in the callers carry into the
        // next day.
        ref.secondOfDay = hour * 3600.0 + minute * 60.0 + second + fraction;

        std::string zone = trim(text.substr(pos));
        if (zone.empty()) return true;
        std::string upper = zone;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        ref.hasZone = true;
        if (upper == "Z" || upper == "UTC" || upper == "GMT") return true;
        if (zone[0] != '+' && zone[0] != '-') return false;
        // The colon and the minutes may be missing: "-6:00" gives -360, "+0530" gives 330 and "+5"
        // gives 300. Text left over after them rejects the reference.
        size_t zonePos = 1;
        long zoneHours = 0, zoneMinutes = 0;
        if (!readNumber(zone, zonePos, zoneHours, 2)) return false;
        if (zonePos < zone.size() && zone[zonePos] == ':') ++zonePos;
        if (zonePos < zone.size() && !readNumber(zone, zonePos, zoneMinutes, 2)) return false;
        if (zonePos != zone.size() || zoneHours > 14 || zoneMinutes > 59) return false;
        ref.zoneMinutes = (zone[0] == '-' ? -1 : 1) * (zoneHours * 60 + zoneMinutes);
        return true;
    }

    // Days since 1970-01-01 of a proleptic Gregorian date, and back.
    long long daysFromCivil(long long y, long long m, long long d)
    {
        // Years are counted from March, which puts the leap day last. 1970-01-01 becomes year 1969
        // with era 4, yoe 369 and doy 306, so doe is 135080, and 4 * 146097 + 135080 - 719468 = 0.
        y -= m <= 2;
        // Integer division rounds towards zero; the 399 makes it round down for years below zero,
        // so yoe stays within 0 to 399.
        long long era = (y >= 0 ? y : y - 399) / 400;
        long long yoe = y - era * 400;
        long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe - 719468;
    }

    void civilFromDays(long long z, long long& y, long long& m, long long& d)
    {
        // Undoes the steps of daysFromCivil. Day 0 gives doe 135080, yoe 369, doy 306 and mp 10,
        // which is 1 January; the year gets one more for January and February, so 1970.
        z += 719468;
        long long era = (z >= 0 ? z : z - 146096) / 146097;
        long long doe = z - era * 146097;
        long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        long long mp = (5 * doy + 2) / 153;
        d = doy - (153 * mp + 2) / 5 + 1;
        m = mp + (mp < 10 ? 3 : -9);
        y = yoe + era * 400 + (m <= 2);
    }

    // hh:mm:ss of a count of milliseconds within a day, and the milliseconds
    // when there are any.
    std::string clockTime(long long ms)
    {
        char text[32];
        std::snprintf(text, sizeof(text), "%02lld:%02lld:%02lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60);
        std::string clock = text;
        // 500 ms print as ".500" and are cut to ".5". A digit other than 0 is certain here, so the
        // search finds one.
        if (ms % 1000)
        {
            std::snprintf(text, sizeof(text), ".%03lld", ms % 1000);
            std::string fraction = text;
            clock += fraction.substr(0, fraction.find_last_not_of('0') + 1);
        }
        return clock;
    }
}

std::string formatModelTime(double value, const std::string& rawUnits)
{
    const std::string units = trim(rawUnits);
    std::string lower = lowerCase(units);
    size_t since = lower.find(" since ");
    std::string unitName = trim(since == std::string::npos ? units : units.substr(0, since));
    double perUnit = secondsPerUnit(unitName);
    double seconds = value * perUnit;
    if (perUnit == 0.0 || !std::isfinite(seconds) || std::fabs(seconds) > MAX_SECONDS)
        return plainNumber(value, units);

    if (since == std::string::npos)
    {
        // Rounded to whole milliseconds before it is split, so 59.9996 s reads 00:01:00 and not a
        // 60th second. A negative value that rounds to 0 loses its sign; 1.5 days read "1 d
        // 12:00:00".
        long long ms = std::llround(std::fabs(seconds) * 1000.0);
        std::string text = seconds < 0.0 && ms ? "-" : "";
        const long long msPerDay = 86400000;
        if (ms >= msPerDay) text += std::to_string(ms / msPerDay) + " d ";
        return text + clockTime(ms % msPerDay);
    }

    Reference ref;
    // The 7 is the length of " since ".
    if (!parseReference(trim(units.substr(since + 7)), ref)) return plainNumber(value, units);
    const long long msPerDay = 86400000;
    long long ms = daysFromCivil(ref.year, ref.month, ref.day) * msPerDay +
                   std::llround((ref.secondOfDay + seconds) * 1000.0);
    // Rounds down, so that moments before 1970 fall on the right day: -1 ms is day -1 with
    // 86399999 ms left, 23:59:59.999.
    long long days = ms >= 0 ? ms / msPerDay : -((-ms + msPerDay - 1) / msPerDay);
    long long y = 0, m = 0, d = 0;
    civilFromDays(days, y, m, d);
    char date[48];
    std::snprintf(date, sizeof(date), "%04lld-%02lld-%02lld ", y, m, d);
    std::string text = date + clockTime(ms - days * msPerDay);
    // The clock stays in the reference's own zone and the offset is written after it; nothing is
    // shifted to UTC.
    if (ref.hasZone)
    {
        if (ref.zoneMinutes == 0) return text + " UTC";
        long long offset = std::llabs(ref.zoneMinutes);
        char zone[48];
        std::snprintf(zone, sizeof(zone), " %c%02lld:%02lld", ref.zoneMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
        text += zone;
    }
    return text;
}

std::string formatIsoDateTime(double value, const std::string& units)
{
    ModelTimeUnits parsed;
    if (!std::isfinite(value) || !readModelTimeUnits(units, &parsed) || !parsed.hasReference) return std::string();
    std::string text = formatModelTime(value, units);
    // A date is "YYYY-MM-DD hh:mm:ss..."; a plain number is no time.
    if (text.size() < 19 || text[4] != '-' || text[10] != ' ' || text[13] != ':') return std::string();
    // Turns "2021-06-01 12:00:00 -06:00" into "2021-06-01T12:00:00-06:00". The search for the zone
    // starts behind the blank replaced here; a reference without a zone leaves none in the result.
    text[10] = 'T';
    const std::string::size_type zone = text.find(' ', 11);
    if (zone == std::string::npos) return text;
    const std::string name = text.substr(zone + 1);
    return text.substr(0, zone) + (name == "UTC" ? std::string("Z") : name);
}

// Writes to *units even when it returns false, so the fields are to be used after true alone.
bool readModelTimeUnits(const std::string& rawUnits, ModelTimeUnits* units)
{
    const std::string text = trim(rawUnits);
    size_t since = lowerCase(text).find(" since ");
    units->secondsPerUnit = secondsPerUnit(trim(since == std::string::npos ? text : text.substr(0, since)));
    units->hasReference = since != std::string::npos;
    units->referenceSeconds = 0.0;
    if (units->secondsPerUnit == 0.0) return false;
    if (!units->hasReference) return true;
    Reference ref;
    // The zone is subtracted to reach UTC: 12:00 at -06:00 has zoneMinutes -360 and counts as
    // 18:00.
    if (!parseReference(trim(text.substr(since + 7)), ref)) return false;
    // A reference without a zone is taken as UTC, as it is shown.
    units->referenceSeconds = static_cast<double>(daysFromCivil(ref.year, ref.month, ref.day)) * 86400.0 +
                              ref.secondOfDay - ref.zoneMinutes * 60.0;
    return true;
}

bool getModelTimeConversion(const std::string& from, const std::string& to, double* scale, double* offset)
{
    *scale = 1.0;
    *offset = 0.0;
    // Equal texts need no conversion, even if they are no units that can be read.
    if (from == to) return true;
    ModelTimeUnits source, target;
    // A duration and a date have no common zero, so both units need a reference or neither. From
    // "hours since 1970-01-02" to "seconds since 1970-01-01" the scale is 3600 and the offset
    // 86400, so 1 becomes 90000.
    if (!readModelTimeUnits(from, &source) || !readModelTimeUnits(to, &target) ||
        source.hasReference != target.hasReference)
        return false;
    *scale = source.secondsPerUnit / target.secondsPerUnit;
    *offset = (source.referenceSeconds - target.referenceSeconds) / target.secondsPerUnit;
    return true;
}
