// The scene the plug-in returns, as every program that reads it relies on:
// where its parts are, what they are named, the values it carries and the
// uniforms of its surface shader. The plug-in, the viewer, the benchmark and
// the tests take the names from here.
#ifndef KRM_SCENE_LAYOUT_H
#define KRM_SCENE_LAYOUT_H 1

#include <osg/Geode>
#include <osg/Group>
#include <osg/Sequence>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

namespace KRMScene
{
    // The root is an osg::Group with these two children when it is loaded.
    const unsigned int BED_CHILD = 0;          // an osg::Geode, the bed surface
    const char* const BED_NAME = "bedslope";
    const unsigned int SEQUENCE_CHILD = 1;     // an osg::Sequence, child i the geode of step i
    const char* const SEQUENCE_NAME = "sequence";

    // On the root: the osg::Vec3d taken off every x and y (z is 0).
    const char* const ORIGIN = "origin";

    // On the sequence: the osg::DoubleArray of step times in its user data
    // container, and the std::string user value of their units, if known.
    const char* const TIMES = "time";
    const char* const TIME_UNITS = "time_units";

    // On the sequence: bool user values, true when the file stores the
    // times, the bed or the stage at a float's precision or less (a 4-byte
    // float, or an integer of 2 bytes or fewer, packed or not), so that a
    // program writes such values as the shortest text that reads back as
    // the same float rather than in a double's 17 digits. Absent: the
    // file's own type is a double's (or not known).
    const char* const TIME_FLOAT = "time_float";
    const char* const BED_FLOAT = "bed_float";
    const char* const STAGE_FLOAT = "stage_float";

    // On the sequence: the bool user value, true while the depth range
    // (DEPTH_RANGE) is taken from a sample of the steps, and the double
    // share of the steps read so far, 0 to 1. A scene built as it is shown
    // reads every step in the background; when that ends, the range is the
    // one the full scene has and the flag turns false.
    const char* const DEPTH_RANGE_PROVISIONAL = "depth_range_provisional";
    const char* const DEPTH_RANGE_PROGRESS = "depth_range_progress";
    // The bool user value, true when that reading stopped short (memory ran
    // out, no thread could be had): the provisional range then stays.
    // Absent or false while it goes on.
    const char* const DEPTH_RANGE_STOPPED = "depth_range_stopped";

    // On the sequence: the whole run's maps in its user data container, one
    // value per mesh point in the order of the bed's vertices, over every
    // step the scene holds (only the steps stored, so a peak between two
    // of them is missed). Depth is stage minus bed, never below 0; a
    // missing stage, or a row that cannot be read, is dry. A point is wet
    // at a step when its depth is at least WET_THRESHOLD (the double user
    // value, metres: 0.01 unless the loader's options say wet=<metres>).
    //   MAX_DEPTH     osg::FloatArray, the deepest water, 0 where never any
    //   MAX_STAGE     osg::FloatArray, the highest water level: bed + MAX_DEPTH
    //   TIME_OF_MAX   osg::DoubleArray, the time of the first step at
    //                 MAX_DEPTH; NaN where never any water
    //   ARRIVAL_TIME  osg::DoubleArray, the time of the first wet step; NaN
    //                 where never wet
    //   WET_DURATION  osg::DoubleArray, the model time wet: each wet step
    //                 counts half the interval to each neighbouring step
    //                 (the first and the last only the one they have), an
    //                 interval of decreasing times 0; 0 where never wet
    // Times are in the units of TIMES. A full scene has them at load. A
    // streamed scene gathers them in its background pass over the rows and
    // puts them there in the update traversal when it ends; until then they
    // are absent and the double user value MAPS_PROGRESS (0 to 1) says how
    // far it has got (1 once they are there).
    const char* const MAX_DEPTH = "maxDepth";
    const char* const MAX_STAGE = "maxStage";
    const char* const TIME_OF_MAX = "timeOfMax";
    const char* const ARRIVAL_TIME = "arrivalTime";
    const char* const WET_DURATION = "wetDuration";
    const char* const WET_THRESHOLD = "wet_threshold";
    const char* const MAPS_PROGRESS = "maps_progress";

    // On the sequence of a mesh file whose water lies on its faces (a UGRID
    // or ADCIRC file with face-located levels or depths), beside the maps
    // above (which are per point, from the node values the surface draws):
    // the same five maps per face, in the file's order of its faces, from
    // each face's own level over the bed under it (the file's face bed, or
    // the mean of the face's nodes'), by the same rules; a face left out of
    // the mesh is never wet. They come with the maps above, at once (a
    // streamed scene's when MAPS_PROGRESS reaches 1).
    const char* const FACE_MAX_DEPTH = "faceMaxDepth";
    const char* const FACE_MAX_STAGE = "faceMaxStage";
    const char* const FACE_TIME_OF_MAX = "faceTimeOfMax";
    const char* const FACE_ARRIVAL_TIME = "faceArrivalTime";
    const char* const FACE_WET_DURATION = "faceWetDuration";
    // And from the load on, which face each mesh triangle was made from:
    // MESH_TRIANGLES, an osg::UIntArray of three bed vertices per triangle,
    // the mesh's triangles in the order the reader made them (the bed's
    // drawable may hold them in another order), and TRIANGLE_FACES, an
    // osg::UIntArray of one face per triangle of MESH_TRIANGLES. A point
    // in a triangle lies in its face. A file with values on nodes has
    // none of these seven.
    const char* const MESH_TRIANGLES = "meshTriangles";
    const char* const TRIANGLE_FACES = "triangleFaces";

    // On the root, when the file names its coordinate system (a CF
    // grid_mapping variable with a crs_wkt or spatial_ref attribute): the
    // std::string user value CRS_WKT, its well-known text.
    const char* const CRS_WKT = "crs_wkt";
    // On the root, when that grid_mapping variable gives an EPSG code (an
    // epsg, EPSG, EPSG_code or epsg_code attribute, a number or a text of
    // the number, "EPSG:N"): the std::string user value CRS_CODE, "EPSG:N".
    // The plug-in does not turn it into text; a program with a coordinate
    // library does, when the root has no CRS_WKT.
    const char* const CRS_CODE = "crs_code";

    // On the root, when the x variable has a "units" attribute: the
    // std::string user value COORDINATE_UNITS, that text ("m", "ft").
    const char* const COORDINATE_UNITS = "coordinate_units";

    // On the sequence: the osg::DoubleArray STEP_DEEPEST in its user data
    // container, one value per step: the deepest water over the whole model
    // at that step (the largest depth of any point, 0 when it is dry). A
    // scene built as it is shown starts with -1 for every step it has not read and fills
    // the values in as its background pass reads the steps.
    const char* const STEP_DEEPEST = "deepest";

    // On the sequence: the named method PROBE, an osg::CallbackObject in its
    // user data container that any program runs without linking the plug-in:
    //
    //     osg::Parameters in, out;
    //     in.push_back(new osg::DoubleValueObject("x", x));
    //     in.push_back(new osg::DoubleValueObject("y", y));
    //     bool ok = osg::runNamedCallbackObjects(sequence, KRMScene::PROBE, in, out);
    //
    // x and y are in the file's coordinates: the scene's plus the root's
    // ORIGIN. Any scalar osg::ValueObject will do for them; two
    // osg::DoubleArray of the same length ask for many points at once.
    // Values come from the mesh triangle that holds the point, linear in it
    // (from its three corners); a corner whose stage is missing or at or
    // below the bed is dry, of depth 0 there. On success (true) five objects
    // are appended to out, in this order, named as below:
    //
    //   one point (scalars)                       many points (arrays of n)
    //   PROBE_INSIDE osg::BoolValueObject          osg::UByteArray, 1 or 0 per point
    //   TIMES        osg::DoubleArray, one time per step of the sequence
    //   PROBE_BED    osg::DoubleValueObject        osg::DoubleArray of n
    //   PROBE_STAGE  osg::DoubleArray per step     osg::DoubleArray of n * steps
    //   PROBE_DEPTH  osg::DoubleArray per step     osg::DoubleArray of n * steps
    //
    // Arrays of n * steps hold point after point: point p's step t is value
    // p * steps + t. Stage is the water level, bed + depth; NaN where no
    // corner has a stage at that step (a missing value, a row the file does
    // not hold). Depth is never negative. A point outside the mesh has a
    // NaN bed and no series: empty arrays for one point, NaN for each of
    // many. On failure (false) one osg::StringValueObject PROBE_ERROR is
    // appended with the reason: parameters it cannot read, the model file
    // gone or replaced since the load, written over by another run (the
    // scene's own line, as the file's check for the steps decides it) or
    // cut inside its mesh, a read error. The first probe opens the file and
    // indexes the mesh; the file then stays open with the scene. A followed
    // scene's probe answers for every step the sequence has then.
    const char* const PROBE = "probe";
    const char* const PROBE_INSIDE = "inside";
    const char* const PROBE_BED = "bed";
    const char* const PROBE_STAGE = "stage";
    const char* const PROBE_DEPTH = "depth";
    const char* const PROBE_ERROR = "error";
    // A third parameter of this name (any osg::ValueObject) asks for the
    // water's speed too: a sixth object, PROBE_SPEED, an osg::DoubleArray
    // per step (of n * steps for many points), in metres a second, from a
    // mesh file's velocity (sea_water_x_velocity and _y_velocity, or
    // sea_water_speed): the face's own where it lies on faces, linear in the
    // triangle on nodes. NaN where the file gives none.
    const char* const PROBE_SPEED = "speed";

    // On the sequence, beside PROBE and run the same way: the named method
    // SECTION, the water along a line. Its two parameters are osg::DoubleArray
    // of the same length, x and y of the line's vertices (2 or more, finite)
    // in the file's coordinates. The line is cut exactly with the mesh: its
    // points are its vertices and every crossing of a triangle's edge (a
    // corner it passes through once), in order along it. Between two
    // neighbouring points it stays in one triangle or outside the mesh, and
    // bed and water are linear along each edge, so the values at the points
    // are the file's own, as PROBE gives them there. Only the corners of the
    // crossed edges are read. On success (true), n the points, appended to
    // out in this order and named:
    //   SECTION_CHAINAGE osg::DoubleArray of n, the distance along the line
    //                    from its first vertex, in the file's units
    //   SECTION_X, SECTION_Y osg::DoubleArray of n, the points
    //   PROBE_INSIDE     osg::UByteArray of n, 1 for a point in the mesh
    //   SECTION_GAP      osg::UByteArray of n, 1 where the line from the
    //                    point to the next lies outside the mesh (a gap)
    //   SECTION_CORNERS  osg::UIntArray of 3 n, the corners (the bed's
    //                    vertices, as the maps count them) of each point's
    //                    triangle, and SECTION_WEIGHTS osg::DoubleArray of
    //                    3 n, its weights in them (0 outside the mesh)
    //   TIMES            osg::DoubleArray, one time per step
    //   PROBE_BED        osg::DoubleArray of n, NaN outside the mesh
    //   PROBE_STAGE, PROBE_DEPTH osg::DoubleArray of n * steps, point after
    //                    point, as PROBE's arrays for many points
    // A line that misses the mesh answers with every point outside. On
    // failure, PROBE_ERROR as for PROBE.
    const char* const SECTION = "section";
    const char* const SECTION_CHAINAGE = "chainage";
    const char* const SECTION_X = "x";
    const char* const SECTION_Y = "y";
    const char* const SECTION_GAP = "gap";
    const char* const SECTION_CORNERS = "corners";
    const char* const SECTION_WEIGHTS = "weights";

    // Uniforms on the sequence's state set: how the water is coloured.
    const char* const DEPTH_MODE = "krmDepthMode";        // int, a DepthColourMode
    const char* const DEPTH_RANGE = "krmDepthRange";      // float, metres at the deep end of the ramp
    const char* const DEPTH_COLOURS = "krmDepthColours";  // vec3 array, shallow to deep
    const char* const DEPTH_BANDS = "krmDepthBands";      // float array, the bands' upper depths
    // int, the elements of DEPTH_BANDS, 1 to DEPTH_BANDS_MAX (the shader's
    // array): a viewer that sets other bands sets both.
    const char* const DEPTH_BAND_COUNT = "krmDepthBandCount";
    const unsigned int DEPTH_BANDS_MAX = 8;
    // float, metres: water shallower is not drawn, and the ramp starts there
    // (0: every depth drawn, as the step's triangles are).
    const char* const MIN_DEPTH = "krmMinDepth";
    // VALUE_RAMP colours a surface by its vertex attribute VALUE_ATTRIBUTE
    // (a vec3 named VALUE_NAME: a, b, w; the value is a / b where w > 0,
    // nothing drawn where w is 0) on the ramp over VALUE_RANGE (vec2: the
    // values at its two ends). A viewer's whole-run map uses it.
    enum DepthColourMode { DEPTH_FLAT = 0, DEPTH_RAMP = 1, DEPTH_BANDED = 2, VALUE_RAMP = 3 };
    // What a surface drawn by the plug-in's water program carries besides
    // its vertices: the bed height of every vertex as the float vertex
    // attribute BED_ATTRIBUTE (the depth is the height above it), and one
    // normal per triangle (osg::Vec3, in primitive order) in an
    // osg::TextureBuffer of format GL_RGB32F on texture unit NORMAL_UNIT.
    const unsigned int BED_ATTRIBUTE = 6;
    const unsigned int NORMAL_UNIT = 0;
    // A compact scene (COMPACT_OPTION) keeps x and y once for every step.
    // The bed geode and the sequence are as above, but that the bed's
    // geometry has no normals' texture (the program on the bed geode works
    // them out, as the steps' does); a built step geode holds
    // one osg::Geometry whose vertex array is the osg::Vec2Array of every
    // point's x and y, the same array for all steps, with the step's stage
    // of every point (a dry point at its bed) as the float vertex attribute
    // STAGE_ATTRIBUTE, the shared bed heights as BED_ATTRIBUTE, and as its
    // one primitive set the wet triangles, the default scene's, as runs of
    // the bed geometry's own osg::DrawElementsUInt (every triangle in the
    // drawing order): a primitive set of class krm::KRMTriangleRuns that
    // holds only the runs (first index, count) and draws them in one
    // glMultiDrawElements. Read its triangles through the library's
    // functors (osg::TriangleIndexFunctor and the like: one drawElements
    // per run), as for any primitive set. It has no normals: its own
    // program on the geometry's state set works them out from the surface
    // as drawn. A point's height at the step is its stage, not the vertex's
    // z (0). The sequence then carries the bool user value COMPACT, true.
    const unsigned int STAGE_ATTRIBUTE = 1;
    const char* const STAGE_NAME = "krmStage";
    const char* const COMPACT = "compact";
    const unsigned int VALUE_ATTRIBUTE = 7;
    const char* const VALUE_NAME = "krmValue";
    const char* const VALUE_RANGE = "krmValueRange";

    // Uniforms a viewer may set above the scene.
    const char* const Z_SCALE = "krmZScale";    // float, heights scaled about Z_BASE
    const char* const Z_BASE = "krmZBase";      // float
    const char* const LIGHTING = "krmLighting"; // bool

    // The words of the plug-in's option string (-O, or
    // osgDB::Options::setOptionString), separated by spaces.
    // Build each step when it is about to be shown, whatever the model's size.
    const char* const STREAM_OPTION = "stream";
    // Build every step at load, whatever the model's size.
    const char* const FULL_OPTION = "full";
    // threads=N: the threads that build steps (at load, or ahead when streaming).
    const char* const THREADS_OPTION = "threads=";
    // Every triangle whose corners run clockwise seen from above, which is
    // never drawn as water, is read as its counter-clockwise twin.
    const char* const ORIENT_OPTION = "orient";
    // wet=M: the depth in metres at which a point counts as wet in the
    // whole run's maps (below), above 0 and at most MAX_WET_THRESHOLD;
    // DEFAULT_WET_THRESHOLD without one. A program that reads no maps
    // takes the same depth from the same words (getWetThreshold).
    const char* const WET_OPTION = "wet=";
    constexpr double DEFAULT_WET_THRESHOLD = 0.01;
    // Deeper than any flood: a typo's bound.
    constexpr double MAX_WET_THRESHOLD = 1000.0;
    // A file still being written (classic formats only): streamed, and the
    // steps appended to it join the sequence (its children and TIMES grow)
    // in update traversals; the newest step is built again as it is
    // completed. On the sequence then FOLLOWED, the bool user value, true
    // while the file is followed and false once that has ended.
    const char* const FOLLOW_OPTION = "follow";
    const char* const FOLLOWED = "followed";
    // level=NAME, bed=NAME: in a mesh file of faces (UGRID, ADCIRC), the
    // variable read as the water level (or depth) and the one read as the
    // bed, over those its attributes would choose.
    const char* const LEVEL_OPTION = "level=";
    const char* const BED_OPTION = "bed=";
    // Work a program that needs only part of the scene may leave out (all
    // three are ignored with follow). The scene keeps its layout whatever
    // they say.
    // No step's water is ever built: every step geode holds an empty
    // geometry (no vertices). The bed, TIMES, the probe and the whole run's
    // maps are there as ever: the maps, each step's STEP_DEEPEST and the
    // final DEPTH_RANGE come from one read of every row at load, on the
    // threads=N workers, so MAPS_PROGRESS is 1 from the start and nothing
    // is left to the background. For a program that maps or tabulates the run but never
    // draws its water.
    const char* const NO_STEPS_OPTION = "nosteps";
    // No row is read for the depth range, the steps' deepest values or the
    // maps: a streamed scene starts no background pass, and with nosteps no
    // row is read at all. The range stays the one the scene starts with
    // (DEPTH_RANGE_PROVISIONAL, with DEPTH_RANGE_STOPPED true, when that
    // was a sample), STEP_DEEPEST keeps -1 for the steps not sampled, and
    // there are no maps (MAPS_PROGRESS absent). For flat-coloured pictures
    // and tables of probes.
    const char* const NO_PASS_OPTION = "nopass";
    // With nosteps (read past without it): the bed's geometry has no
    // normals' texture on NORMAL_UNIT, and its triangles are in the file's
    // order rather than the vertex cache's; its vertices, triangles and all
    // else as ever. A scene that nobody will draw, for a program that maps
    // or tabulates the run, without the 12 bytes a triangle of the normals
    // or the order's time and working memory.
    const char* const NO_NORMALS_OPTION = "nonormals";
    // debris=USE: a word the plug-in reads past, for the viewer's hazard map and summary
    // (HR = d (v + 0.5) + DF): the debris factor DF by the land use's column
    // of the guidance's table (pasture, woodland, urban), or a number.
    const char* const DEBRIS_OPTION = "debris=";
    // ahead=N: the steps a streamed scene builds ahead of the one shown, 0
    // to 9 (by default one more than its threads, at least 2); 0 builds only
    // the step shown, for a program that shows one step.
    const char* const AHEAD_OPTION = "ahead=";
    // The compact scene above, for big meshes: about a sixth of the default
    // scene's memory per step, and drawn faster. Full, streamed and followed
    // loads alike.
    const char* const COMPACT_OPTION = "compact";

    // The root's sequence, when the root is laid out as above (its type and
    // name checked; children after the two, a viewer's overlay, allowed);
    // else null.
    inline osg::Sequence* getSequence(osg::Node* root)
    {
        osg::Group* group = root ? root->asGroup() : 0;
        if (!group || group->getNumChildren() <= SEQUENCE_CHILD) return 0;
        osg::Node* child = group->getChild(SEQUENCE_CHILD);
        if (child->getName() != SEQUENCE_NAME) return 0;
        return dynamic_cast<osg::Sequence*>(child);
    }

    // The root's bed geode, on the same terms; else null.
    inline osg::Geode* getBedGeode(osg::Node* root)
    {
        osg::Group* group = root ? root->asGroup() : 0;
        if (!group || group->getNumChildren() <= BED_CHILD) return 0;
        osg::Node* child = group->getChild(BED_CHILD);
        return child->getName() == BED_NAME ? child->asGeode() : 0;
    }

    // The depth of a word "wet=M" in *metres: false, and *metres as it
    // was, when the word is not WET_OPTION with a depth it allows.
    inline bool readWetOption(const std::string& word, double* metres)
    {
        const std::string prefix = WET_OPTION;
        if (word.compare(0, prefix.size(), prefix) != 0) return false;
        const char* digits = word.c_str() + prefix.size();
        char* end = 0;
        errno = 0;
        const double value = std::strtod(digits, &end);
        if (end == digits || *end != '\0' || errno != 0 || !std::isfinite(value) || value <= 0.0 ||
            value > MAX_WET_THRESHOLD)
            return false;
        *metres = value;
        return true;
    }

    // The wet depth the plug-in's maps take for an option string: its last
    // wet= word it allows, else DEFAULT_WET_THRESHOLD.
    inline double getWetThreshold(const std::string& optionString)
    {
        double metres = DEFAULT_WET_THRESHOLD;
        std::istringstream words(optionString);
        for (std::string word; words >> word;) readWetOption(word, &metres);
        return metres;
    }
}

#endif
