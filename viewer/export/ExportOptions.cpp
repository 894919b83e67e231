/*
 * Turns the export's command line options into an ExportOptions and refuses bad ones with a
 * message. Each option is taken out of the argument list together with its values, then parsed.
 * The output is checked last, because the movie check needs the final width and height, whether
 * they come from --size, the window or the caller's defaults. The first problem ends the reading,
 * and the options may then be partly filled in.
 */
#include "ExportOptions.h"
#include "ImageFileWriter.h"
#include "MovieWriter.h"
#include "OutputFile.h"

#include <osgViewer/config/SingleWindow>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

namespace
{
    const unsigned int MAX_SIDE = 8192;
    const unsigned int MAX_FPS = 120;

    // Takes the option and its values out of the list. Values are taken as
    // they stand, even when they look like options ("-1"), so that a bad one
    // is named rather than reported as an unknown option.
    bool takeOption(osg::ArgumentParser& arguments, const std::string& name, int count,
                    std::vector<std::string>* values, bool* found, std::string* error)
    {
        *found = false;
        int position = arguments.find(name);
        if (position < 0) return true;
        // The last value sits at position + count and must lie inside the list: with --snapshot at
        // 1 and two values, argc must be at least 4.
        if (position + count >= arguments.argc())
        {
            *error = name + " needs " + (count == 1 ? "a value" : std::to_string(count) + " values");
            return false;
        }
        values->clear();
        for (int i = 1; i <= count; ++i) values->push_back(arguments[position + i]);
        arguments.remove(position, count + 1);
        // The first occurrence and its values are gone by now, so whatever is found here is a
        // second one.
        if (arguments.find(name) >= 0)
        {
            *error = name + " is given more than once";
            return false;
        }
        *found = true;
        return true;
    }

    // A whole decimal number from low to high, nothing else.
    bool parseNumber(const std::string& text, unsigned long low, unsigned long high, unsigned int* value)
    {
        // Checking for digits first rules out the signs, blanks and trailing text that strtoul
        // would let through. Nine digits give at most 999999999, which fits an unsigned int of 32
        // bits, so neither the conversion nor the cast below can overflow.
        if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
            return false;
        unsigned long number = std::strtoul(text.c_str(), 0, 10);
        if (number < low || number > high) return false;
        *value = static_cast<unsigned int>(number);
        return true;
    }

    bool parseSize(const std::string& text, unsigned int* width, unsigned int* height)
    {
        // The split is at the first x, and parseNumber refuses what is left over: "1920x1080x2"
        // fails on "1080x2", and "x1080" on its empty width. The width may already be stored when
        // the height fails.
        std::string::size_type x = text.find_first_of("xX");
        if (x == std::string::npos) return false;
        return parseNumber(text.substr(0, x), 16, MAX_SIDE, width) &&
               parseNumber(text.substr(x + 1), 16, MAX_SIDE, height);
    }
}

void addExportUsage(osg::ApplicationUsage* usage)
{
    usage->addCommandLineOption("--snapshot <step> <file>",
                                "Write a picture of the step (counted from 1, as the status line shows it) to the file (.png, .jpg, .tif, ...) and exit");
    usage->addCommandLineOption("--movie <file>",
                                "Write a video of every step to the file (.mp4, .mkv, .mov, .webm, .avi, .gif) and exit");
    usage->addCommandLineOption("--frames <folder>", "Write every step as a numbered PNG picture into the folder and exit");
    usage->addCommandLineOption("--size <width>x<height>",
                                "Size of the pictures and videos written (default: the --window size, else 1280x1024)");
    usage->addCommandLineOption("--fps <n>", "Steps per second of the video (default 10)");
}

bool readExportOptions(osg::ArgumentParser& arguments, const osgViewer::View& view, ExportOptions* options,
                       std::string* error)
{
    std::vector<std::string> values;
    bool snapshot = false, movie = false, frames = false, size = false, fps = false;
    // The same list of values serves every option and is replaced only when an option is found, so
    // it may be read only behind that option's flag.
    if (!takeOption(arguments, "--snapshot", 2, &values, &snapshot, error)) return false;
    if (snapshot)
    {
        options->kind = ExportOptions::SNAPSHOT;
        options->path = values[1];
        options->stepText = values[0];
        // Too many digits is a whole number still: past the last step.
        std::string digits = values[0].substr(std::min(values[0].find_first_not_of('0'), values[0].size()));
        bool whole = !values[0].empty() && values[0].find_first_not_of("0123456789") == std::string::npos;
        // Leading zeros do not count towards the length: "0000000012" is step 12. "12345678901"
        // becomes UINT_MAX, which is accepted here and refused by runExport once the number of
        // steps is known. For "000" no digits remain, so the text itself is parsed, gives 0 and is
        // refused as below 1.
        if (whole && digits.size() > 9) options->step = UINT_MAX;
        else if (!parseNumber(digits.empty() ? values[0] : digits, 1, 999999999, &options->step))
        {
            *error = "--snapshot " + values[0] + ": the step must be a whole number, counted from 1";
            return false;
        }
    }
    if (!takeOption(arguments, "--movie", 1, &values, &movie, error)) return false;
    if (movie)
    {
        options->kind = ExportOptions::MOVIE;
        options->path = values[0];
    }
    if (!takeOption(arguments, "--frames", 1, &values, &frames, error)) return false;
    if (frames)
    {
        options->kind = ExportOptions::FRAMES;
        options->path = values[0];
    }
    // With more than one given, the later kind has already overwritten the path, so the options
    // are of no use after this return.
    if (int(snapshot) + int(movie) + int(frames) > 1)
    {
        *error = "only one of --snapshot, --movie and --frames can be given";
        return false;
    }

    if (!takeOption(arguments, "--size", 1, &values, &size, error)) return false;
    if (size && !parseSize(values[0], &options->width, &options->height))
    {
        *error = "--size " + values[0] + ": give width x height in pixels, as 1920x1080, each from 16 to " +
                 std::to_string(MAX_SIDE);
        return false;
    }
    // The cast gives null when no view configuration was applied or it is of another type; width
    // and height then stay as the caller set them.
    const osgViewer::SingleWindow* window = dynamic_cast<const osgViewer::SingleWindow*>(view.getLastAppliedViewConfig());
    if (!size && window && window->getWidth() > 0 && window->getHeight() > 0)
    {
        options->width = static_cast<unsigned int>(window->getWidth());
        options->height = static_cast<unsigned int>(window->getHeight());
        // A window's size has not been through parseSize, so the same limits are applied to it
        // here.
        if (options->width < 16 || options->height < 16 || options->width > MAX_SIDE || options->height > MAX_SIDE)
        {
            *error = "the --window size must be from 16 to " + std::to_string(MAX_SIDE) + " pixels on each side";
            return false;
        }
    }
    if (!takeOption(arguments, "--fps", 1, &values, &fps, error)) return false;
    if (fps && !parseNumber(values[0], 1, MAX_FPS, &options->fps))
    {
        *error = "--fps " + values[0] + ": give a whole number of steps per second from 1 to " + std::to_string(MAX_FPS);
        return false;
    }

    // Each chain stops at its first failure, so the encoder is looked for only when the path and
    // the format have passed.
    switch (options->kind)
    {
        case ExportOptions::SNAPSHOT:
            return checkOutputFile(options->path, error) && canWriteImageFile(options->path, error);
        case ExportOptions::FRAMES:
            return checkOutputFolder(options->path, error);
        case ExportOptions::MOVIE:
            return checkOutputFile(options->path, error) &&
                   checkMovieFormat(options->path, options->width, options->height, error) &&
                   findEncoder(&options->encoder, error);
        default:
            // Without an export, --size or --fps would have no effect, so they are refused; when
            // both are given, the message names --size.
            if (size || fps)
            {
                *error = std::string(size ? "--size" : "--fps") + " is for --snapshot, --movie and --frames";
                return false;
            }
            return true;
    }
}
