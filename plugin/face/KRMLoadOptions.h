#ifndef KRM_LOAD_OPTIONS_H
#define KRM_LOAD_OPTIONS_H 1

#include "KRMFileLayout.h"
#include "KRMSceneLayout.h"

#include <string>

// What the plug-in's option string asks for: "stream" or "full" (otherwise
// the plug-in decides by the model's size, KRMSceneChoice.h), "threads=N"
// for the threads that build the steps, "orient" to turn clockwise
// triangles up, "wet=M" for the maps' wet depth in metres, "follow" for a
// file still being written (KRMFollow.h), and "nosteps", "nopass",
// "nonormals" and "ahead=N" for the work a program that needs only part
// of the scene leaves out, and "compact" for the scene of big meshes (KRMSceneLayout.h). Words
// it does not know belong to other plug-ins.
struct KRMLoadOptions
{
    // How the scene will hold the steps, which decides the memory a model
    // must fit in: all of them built at load, or a few built as they are
    // shown.
    enum LoadMode { LOAD_FULL, LOAD_STREAM, LOAD_AUTOMATIC };

    KRMLoadOptions(): mode(LOAD_AUTOMATIC), threads(0), orient(false), follow(false),
                      wetThreshold(DEFAULT_WET_THRESHOLD),
                      noSteps(false), noPass(false), noNormals(false), ahead(-1), compact(false) {}

    LoadMode mode;
    unsigned int threads;   // 0: the default of the mode
    // Every triangle whose corners run clockwise seen from above is read as
    // its counter-clockwise twin (KRMWinding.h).
    bool orient;
    // The file is still being written: streamed, the steps appended to it
    // join the scene.
    bool follow;

    // "wet=<metres>": the depth at which a point counts as wet in the
    // whole run's maps (KRMSceneLayout.h), above 0.
    static constexpr double DEFAULT_WET_THRESHOLD = KRMScene::DEFAULT_WET_THRESHOLD;
    double wetThreshold;

    // "level=NAME", "bed=NAME": the variables of a mesh file chosen by name.
    KRMLayoutChoice layoutChoice;
    // No step geometry: the maps from the rows at load (KRMSceneBuilder.h).
    bool noSteps;
    // No row read for the range, the steps' deepest values or the maps.
    bool noPass;
    // With noSteps: a bed without its normals, for a scene never drawn.
    bool noNormals;
    // The steps a streamed scene builds ahead of the one shown; below 0:
    // its default.
    int ahead;
    static const int MAX_AHEAD = 9;
    // "compact": x and y once for all steps, each step its stage and its
    // wet triangles (KRMSceneLayout.h).
    bool compact;

    // Reads the words of an option string; a bad thread count gets a warning
    // that names it and is left at the default.
    void parse(const std::string& optionString);

private:
    void parseWetThreshold(const std::string& word);
    void parseAhead(const std::string& word);
};

#endif
