/*
 * Reads and writes cameras as plain text. Both readers work line by line: openFile opens the file,
 * stripComment drops comments and blank lines, and readNumbers insists on an exact count of finite
 * numbers, so the first bad line ends the reading with its number in the error. What concerns the
 * file as a whole, such as a missing line or a view without a direction, is checked after the
 * loop. The writer puts out the same three keys the viewpoint reader needs, and
 * getCameraPathMatrix samples a path once it is read.
 */
#include "CameraFiles.h"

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
            // strtod must use up the whole word, so "10m" fails; an overflow such as 1e999 comes
            // back infinite and fails too.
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
        // '\r' counts as blank, so that empty lines in a file with CRLF line ends are skipped.
        return line->find_first_not_of(" \t\r") != std::string::npos;
    }

    bool openFile(const std::string& path, std::ifstream& in, std::string* error)
    {
        // Opening a folder as a stream can succeed and then fail on the first read, so folders are
        // refused beforehand.
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        {
            *error = path + " is a folder";
            return false;
        }
        in.open(path.c_str());
        if (in) return true;
        *error = path + " cannot be read: " + std::strerror(errno);
        return false;
    }
}

bool readViewpointFile(const std::string& path, HomePosition* view, std::string* error)
{
    std::ifstream in;
    if (!openFile(path, in, error)) return false;
    bool haveEye = false, haveCentre = false, haveUp = false;
    std::string line;
    std::vector<double> numbers;
    for (unsigned int number = 1; std::getline(in, line); ++number)
    {
        if (!stripComment(&line)) continue;
        std::istringstream words(line);
        std::string key;
        words >> key;
        osg::Vec3d* target = 0;
        bool* seen = 0;
        if (key == "eye") target = &view->eye, seen = &haveEye;
        else if (key == "centre" || key == "center") target = &view->center, seen = &haveCentre;
        else if (key == "up") target = &view->up, seen = &haveUp;
        if (!target || !readNumbers(words, 3, &numbers))
        {
            *error = lineOf(path, number) + " is not \"eye\", \"centre\" or \"up\" and three numbers";
            return false;
        }
        // Writes straight into the caller's view, so a false return may leave it partly changed. A
        // key given twice keeps its last values.
        target->set(numbers[0], numbers[1], numbers[2]);
        *seen = true;
    }
    // getline also stops at a plain end of file; bad() tells a real read error from that.
    if (in.bad())
    {
        *error = path + " cannot be read";
        return false;
    }
    if (!haveEye || !haveCentre || !haveUp)
    {
        *error = path + " is no viewpoint: it needs an eye, a centre and an up line";
        return false;
    }
    const osg::Vec3d look = view->center - view->eye;
    // The cross product over both lengths is the sine of the angle between them. Looking from 0 0
    // 10 to 0 0 0 with up 0 0 1 gives 0: the camera's roll would be undefined.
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
    // The empty name makes the first pass run; then the loop goes on while stat finds the name
    // taken. With numbers 0 and 1 there, it ends at saved_view_2.txt.
    for (unsigned int n = 0; name.empty() || stat(name.c_str(), &info) == 0; ++n)
        name = "saved_view_" + std::to_string(n) + ".txt";
    std::ofstream out(name.c_str());
    // 17 significant digits bring a double back exactly when it is read.
    out.precision(17);
    out << "# a viewpoint: eye, centre looked at and up, in the scene's coordinates\n";
    out << "eye " << view.eye.x() << " " << view.eye.y() << " " << view.eye.z() << "\n";
    out << "centre " << view.center.x() << " " << view.center.y() << " " << view.center.z() << "\n";
    out << "up " << view.up.x() << " " << view.up.y() << " " << view.up.z() << "\n";
    // Closing flushes the buffer, so a full disk shows in the stream's state before it is tested.
    out.close();
    if (out) return name;
    *error = name + " cannot be written: " + std::strerror(errno);
    std::remove(name.c_str());
    return std::string();
}

osg::AnimationPath* readCameraPathFile(const std::string& path, std::string* error)
{
    std::ifstream in;
    if (!openFile(path, in, error)) return 0;
    // The ref_ptr frees the path on the error returns; release() at the end hands it over without
    // a counted reference.
    osg::ref_ptr<osg::AnimationPath> animation = new osg::AnimationPath;
    animation->setLoopMode(osg::AnimationPath::NO_LOOPING);
    std::string line;
    std::vector<double> n;
    for (unsigned int number = 1; std::getline(in, line); ++number)
    {
        if (!stripComment(&line)) continue;
        std::istringstream words(line);
        if (!readNumbers(words, 8, &n) || osg::Vec4d(n[4], n[5], n[6], n[7]).length() == 0.0)
        {
            *error = lineOf(path, number) + " is not a camera position: a time, a position (3 numbers) and a "
                                            "rotation (4)";
            return 0;
        }
        osg::Quat rotation(n[4], n[5], n[6], n[7]);
        // A zero quaternion was refused above, so the length can divide; 0 0 0 2 becomes 0 0 0 1.
        rotation /= rotation.length();
        // Points are keyed by time, so lines may come in any order and a repeated time replaces
        // the earlier point.
        animation->insert(n[0], osg::AnimationPath::ControlPoint(osg::Vec3d(n[1], n[2], n[3]), rotation));
    }
    if (in.bad())
    {
        *error = path + " cannot be read";
        return 0;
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
    // For a path whose first point is at 12 s, a sinceStart of 3 samples it at 15 s.
    path.getMatrix(path.getFirstTime() + sinceStart, matrix);
    return matrix;
}
