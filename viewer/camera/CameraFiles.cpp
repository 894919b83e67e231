/*
 * Turns viewpoint and camera path text into camera data, and a viewpoint back into text. Both
 * readers load the file through readText, then walk it line by line, counting skipped lines too so
 * that a message names the right one; the first bad line ends the read with its reason in *error.
 * stripComment and readNumbers do the parsing for both. The writer uses the keywords that the
 * viewpoint reader takes, so a saved view can be read back.
 */
#include "CameraFiles.h"
#include "SmallTextFile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace
{
    std::string lineOf(const std::string& path, unsigned int number)
    {
        return path + " line " + std::to_string(number);
    }

    // Only numbers, all finite, exactly as many as wanted.
    bool readNumbers(std::istringstream& words, unsigned int count, std::vector<double>* numbers)
    {
        numbers->clear();
        std::string word;
        while (words >> word)
        {
            const char* text = word.c_str();
            char* end = 0;
            double value = std::strtod(text, &end);
            // strtod stops at the first character it cannot use, so "12x" leaves end on the x and
            // is refused. It also takes "nan" and "inf", and gives infinity for 1e999; isfinite
            // turns these away.
            if (end == text || *end != '\0' || !std::isfinite(value)) return false;
            numbers->push_back(value);
        }
        return numbers->size() == count;
    }

    // The text before any '#', and whether anything but blanks is left.
    bool stripComment(std::string* line)
    {
        std::string::size_type hash = line->find('#');
        if (hash != std::string::npos) line->erase(hash);
        // The carriage return counts as blank, so empty lines of a file with Windows line ends are
        // skipped as well.
        return line->find_first_not_of(" \t\r") != std::string::npos;
    }

    bool readText(const std::string& path, std::istringstream& in, std::string* error)
    {
        std::string text;
        if (!readSmallTextFile(path, SMALL_TEXT_FILE_LIMIT, &text, error)) return false;
        in.str(text);
        return true;
    }

    // Any key but "perspective" is taken as a plan box, so the caller must have checked the key.
    // The projection is written after all the tests, so a refused line leaves it as it was.
    bool readProjection(const std::string& key, std::istringstream& words, ViewProjection* projection)
    {
        std::vector<double> n;
        if (key == "perspective")
        {
            if (!readNumbers(words, 1, &n) || !(n[0] > 0.0 && n[0] < 180.0)) return false;
            projection->kind = ViewProjection::PERSPECTIVE;
            projection->fovy = n[0];
            return true;
        }
        // The count is tested first, which keeps the indexing within the vector. "plan -12 12 -9 9
        // 20 62" passes: 12 > -12, 9 > -9 and 62 > 20.
        if (!readNumbers(words, 6, &n) || !(n[1] > n[0]) || !(n[3] > n[2]) || !(n[5] > n[4])) return false;
        projection->kind = ViewProjection::PLAN;
        projection->left = n[0], projection->right = n[1], projection->bottom = n[2], projection->top = n[3];
        projection->zNear = n[4], projection->zFar = n[5];
        return true;
    }
}

// Fills the view as the lines come, in any order, so after false it may be partly changed and
// should not be used.
bool readViewpointFile(const std::string& path, HomePosition* view, std::string* error)
{
    std::istringstream in;
    if (!readText(path, in, error)) return false;
    // Without a projection line the result is the default one, not what the caller's view held
    // before.
    view->projection = ViewProjection();
    bool haveEye = false, haveCentre = false, haveUp = false, haveProjection = false;
    std::string line;
    std::vector<double> numbers;
    for (unsigned int number = 1; std::getline(in, line); ++number)
    {
        if (!stripComment(&line)) continue;
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "perspective" || key == "plan")
        {
            if (haveProjection)
            {
                *error = lineOf(path, number) + " is a second projection: give one \"perspective\" or \"plan\" line";
                return false;
            }
            if (!readProjection(key, words, &view->projection))
            {
                *error = lineOf(path, number) +
                         (key == "perspective" ? " is not \"perspective\" and a field of view above 0 and below 180 degrees"
                                               : " is not \"plan\" and six numbers: left, right, bottom and top of the "
                                                 "view, near and far, each pair rising");
                return false;
            }
            haveProjection = true;
            continue;
        }
        osg::Vec3d* target = 0;
        bool* seen = 0;
        if (key == "eye") target = &view->eye, seen = &haveEye;
        else if (key == "centre" || key == "center") target = &view->center, seen = &haveCentre;
        else if (key == "up") target = &view->up, seen = &haveUp;
        // An unknown key leaves target null and fails here; past this test numbers holds exactly
        // three values.
        if (!target || !readNumbers(words, 3, &numbers))
        {
            *error = lineOf(path, number) + " is not \"eye\", \"centre\" or \"up\" and three numbers, nor a projection";
            return false;
        }
        // A repeated eye, centre or up line replaces the earlier one, whereas a second projection
        // is refused.
        target->set(numbers[0], numbers[1], numbers[2]);
        *seen = true;
    }
    if (!haveEye || !haveCentre || !haveUp)
    {
        *error = path + " is no viewpoint: it needs an eye, a centre and an up line";
        return false;
    }
    const osg::Vec3d look = view->center - view->eye;
    // The cross product's length is both lengths times the sine of the angle between them, so the
    // limit holds at any scale. Eye 10 -40 30 and centre 10 10 0 give look (0, 50, -30); with up
    // (0, 0, 1) the product is 50 long, and passes. A look straight down with that up gives 0, and
    // is refused.
    if (look.length() == 0.0 || view->up.length() == 0.0 || (look ^ view->up).length() <= 1e-9 * look.length() * view->up.length())
    {
        *error = path + " is no viewpoint: the eye must differ from the centre, and up must not point along the view";
        return false;
    }
    return true;
}

std::string writeViewpointFile(const HomePosition& view, std::string* error)
{
    std::string name;
    struct stat info;
    // The empty name lets the first round run before there is anything to look up. With numbers 0
    // and 1 taken, the loop ends at saved_view_2.txt.
    for (unsigned int n = 0; name.empty() || stat(name.c_str(), &info) == 0; ++n)
        name = "saved_view_" + std::to_string(n) + ".txt";
    std::ofstream out(name.c_str());
    // 17 significant digits bring a double back unchanged; the stream's default of 6 would write
    // 431250.125 as 431250.
    out.precision(17);
    out << "# a viewpoint: eye, centre looked at and up, in the scene's coordinates\n";
    out << "eye " << view.eye.x() << " " << view.eye.y() << " " << view.eye.z() << "\n";
    out << "centre " << view.center.x() << " " << view.center.y() << " " << view.center.z() << "\n";
    out << "up " << view.up.x() << " " << view.up.y() << " " << view.up.z() << "\n";
    const ViewProjection& projection = view.projection;
    if (projection.kind == ViewProjection::PERSPECTIVE)
    {
        out << "# the vertical field of view in degrees\n";
        out << "perspective " << projection.fovy << "\n";
    }
    else if (projection.kind == ViewProjection::PLAN)
    {
        out << "# straight on, no perspective: left, right, bottom and top of the view, near and far\n";
        out << "plan " << projection.left << " " << projection.right << " " << projection.bottom << " "
            << projection.top << " " << projection.zNear << " " << projection.zFar << "\n";
    }
    // Closing flushes the buffered text, so a full disk shows in the stream's state only after
    // this. A failed open is caught by the same test.
    out.close();
    if (out) return name;
    *error = name + " cannot be written: " + std::strerror(errno);
    // Removed after the message is built, because remove may change errno.
    std::remove(name.c_str());
    return std::string();
}

osg::AnimationPath* readCameraPathFile(const std::string& path, std::string* error)
{
    std::istringstream in;
    if (!readText(path, in, error)) return 0;
    // Held by a reference so that the early returns free it; release at the end hands it over
    // without a reference, for the caller to take.
    osg::ref_ptr<osg::AnimationPath> animation = new osg::AnimationPath;
    animation->setLoopMode(osg::AnimationPath::NO_LOOPING);
    std::string line;
    std::vector<double> n;
    for (unsigned int number = 1; std::getline(in, line); ++number)
    {
        if (!stripComment(&line)) continue;
        std::istringstream words(line);
        // A rotation of four zeros has no length to divide by below, so it is refused with the
        // malformed lines.
        if (!readNumbers(words, 8, &n) || osg::Vec4d(n[4], n[5], n[6], n[7]).length() == 0.0)
        {
            *error = lineOf(path, number) + " is not a camera position: a time, a position (3 numbers) and a "
                                            "rotation (4)";
            return 0;
        }
        osg::Quat rotation(n[4], n[5], n[6], n[7]);
        rotation /= rotation.length();
        // Points are kept by time, so the lines may come in any order, and a repeated time
        // replaces the earlier point.
        animation->insert(n[0], osg::AnimationPath::ControlPoint(osg::Vec3d(n[1], n[2], n[3]), rotation));
    }
    if (animation->empty())
    {
        *error = path + " holds no camera position";
        return 0;
    }
    return animation.release();
}

osg::Matrixd getCameraPathMatrix(const osg::AnimationPath& path, double sinceStart)
{
    osg::Matrixd matrix;
    // A path need not begin at time 0: with its first point at 5, a sinceStart of 2 asks for time
    // 7. An empty path leaves the matrix the identity.
    path.getMatrix(path.getFirstTime() + sinceStart, matrix);
    return matrix;
}
