// Writes the demo model: a reservoir breaks through its dam and floods the
// valley below, runs round a hill, fills a hollow and drains away.
#include "DemoModel.h"
#include "DemoTerrain.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
    void printUsage(FILE* stream, const char* program)
    {
        // The help prints what a default-constructed settings object holds, so it follows any
        // change to the defaults.
        DemoModelSettings defaults;
        std::fprintf(stream,
                     "Usage: %s [options] output.krm\n"
                     "Writes a dam-break flood over a %g m by %g m valley as a KRM model file.\n"
                     "Options:\n"
                     "  --cells N       mesh cells down the valley, %d to %d (default %d;\n"
                     "                  two thirds as many across it, two triangles per cell)\n"
                     "  --steps N       stored time steps, 1 to %d (default %d)\n"
                     "  --duration S    seconds from the breach to the last step (default %g)\n"
                     "  -h, --help      show this text\n",
                     program, DemoTerrain::getLength(), DemoTerrain::getWidth(), DemoModelSettings::MIN_CELLS, DemoModelSettings::MAX_CELLS,
                     defaults.cells, DemoModelSettings::MAX_STEPS, defaults.steps, defaults.duration);
    }

    // On failure value is left untouched. Leading blanks and a sign pass, as strtol takes them;
    // trailing blanks do not.
    bool parseInt(const char* text, int& value)
    {
        char* end = 0;
        // strtol sets errno on overflow but never clears it, so a stale ERANGE would refuse a good
        // number.
        errno = 0;
        long parsed = std::strtol(text, &end, 10);
        // An empty text leaves end at text, and "12x" leaves it at the x. Where long has 64 bits,
        // 3000000000 parses without ERANGE, so the explicit bounds must catch it before the cast
        // to int.
        if (end == text || *end != '\0' || errno == ERANGE || parsed < -2147483647L || parsed > 2147483647L)
            return false;
        value = static_cast<int>(parsed);
        return true;
    }

    bool parseDouble(const char* text, double& value)
    {
        char* end = 0;
        errno = 0;
        double parsed = std::strtod(text, &end);
        // strtod accepts "nan" and "inf" without an error, so it takes the isfinite test to keep
        // them out.
        if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(parsed)) return false;
        value = parsed;
        return true;
    }

    // Returns the exit status, so that main can report and leave in one statement.
    int fail(const char* program, const std::string& message)
    {
        std::fprintf(stderr, "%s: %s\n", program, message.c_str());
        printUsage(stderr, program);
        return 1;
    }
}

int main(int argc, char** argv)
{
    const char* program = argc > 0 ? argv[0] : "makeDemoModel";
    DemoModelSettings settings;
    std::string output;

    for (int i = 1; i < argc; ++i)
    {
        std::string argument = argv[i];
        if (argument == "-h" || argument == "--help")
        {
            printUsage(stdout, program);
            return 1;
        }
        if (argument == "--cells" || argument == "--steps" || argument == "--duration")
        {
            if (i + 1 >= argc) return fail(program, argument + " needs a value");
            // Steps past the value so that the loop does not take it for an argument. One that
            // starts with '-' is taken too: "--duration -5" parses here and is left to
            // settings.check().
            const char* value = argv[++i];
            bool parsed = argument == "--duration" ? parseDouble(value, settings.duration)
                        : parseInt(value, argument == "--cells" ? settings.cells : settings.steps);
            if (!parsed) return fail(program, argument + ": not a number: " + value);
            continue;
        }
        // A lone "-" is not an option and falls through as the output name.
        if (argument.size() > 1 && argument[0] == '-') return fail(program, "unknown option " + argument);
        if (!output.empty()) return fail(program, "more than one output file");
        output = argument;
    }
    if (output.empty()) return fail(program, "no output file");

    // The options have only been parsed so far; an empty string from check() lets the run go on.
    std::string problem = settings.check();
    if (!problem.empty()) return fail(program, problem);

    DemoModelSummary summary;
    std::string error;
    // A failure here is not a mistake in the command line, so the usage text is left out.
    if (!writeDemoModel(output, settings, summary, error))
    {
        std::fprintf(stderr, "%s: %s: %s\n", program, output.c_str(), error.c_str());
        return 1;
    }
    std::printf("%s: %zu points, %zu triangles, %zu time steps over %g s (%zu flow steps)\n", output.c_str(),
                summary.points, summary.triangles, summary.steps, settings.duration, summary.solverSteps);
    return 0;
}
