// A mesh file's header: the 2-D mesh, its nodes and faces, the water, the
// bed and the time, each found by what its attributes say.
#include "KRMUgridLayout.h"
#include "KRMTextAttribute.h"

#include <netcdf.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <tuple>

namespace
{
    // A text attribute longer than this is treated like one that is absent, since
    // readTextAttribute then leaves the field empty.
    const size_t MAX_ATTRIBUTE = 1024;
    // Keeps an error message readable for a file with hundreds of variables.
    const size_t MAX_LISTED = 30;

    // The water levels by CF standard_name, in the order one is preferred.
    const char* const LEVEL_NAMES[] = {"sea_surface_height_above_geoid", "sea_surface_height",
                                       "sea_surface_height_above_mean_sea_level",
                                       "sea_surface_height_above_reference_datum",
                                       "water_surface_height_above_reference_datum", "sea_surface_elevation"};
    const char* const DEPTH_NAME = "sea_floor_depth_below_sea_surface";

    bool startsWith(const std::string& text, const char* prefix)
    {
        return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
    }

    // Rank of a water level's standard_name; -1: none.
    int levelRank(const std::string& name)
    {
        // Listed names rank 0 to 5 by their place in the table; any other name with a matching
        // beginning ranks 6, behind them all. findValues relies on these staying below the 999 and
        // 1000 it gives its fallbacks.
        const int known = static_cast<int>(sizeof(LEVEL_NAMES) / sizeof(LEVEL_NAMES[0]));
        for (int i = 0; i < known; ++i)
            if (name == LEVEL_NAMES[i]) return i;
        if (startsWith(name, "sea_surface_height") || startsWith(name, "water_surface_height")) return known;
        return -1;
    }

    // Splits on any run of white space, so doubled or trailing blanks give no empty words and the
    // count of two in findTopology holds.
    std::vector<std::string> splitWords(const std::string& text)
    {
        std::vector<std::string> words;
        std::istringstream in(text);
        std::string word;
        while (in >> word) words.push_back(word);
        return words;
    }
}

// One variable's header, read once by describe so that the find methods can compare variables
// without going back to the file. An empty string stands for an attribute that is absent or could
// not be read as text.
struct KRMUgridLayout::Variable
{
    std::string name;
    std::vector<std::string> dimensions;
    std::vector<size_t> lengths;
    std::string cfRole, standardName, mesh, location, positive, units, axis;
    std::string nodeCoordinates, faceConnectivity, faceDimension;
    // Zero is a valid value for the integers below, so each has its own flag that says whether the
    // attribute was read.
    bool hasTopologyDimension = false;
    int topologyDimension = 0;
    bool hasStartIndex = false;
    int startIndex = 0;
    bool hasFill = false;
    int fill = 0;
};

namespace
{
    // Reads a single integer and leaves value untouched on failure, so the defaults in Variable
    // survive an attribute that is absent, is text or has several elements.
    bool readIntAttribute(int ncid, int varid, const char* name, int& value)
    {
        nc_type type = NC_NAT;
        size_t length = 0;
        if (nc_inq_att(ncid, varid, name, &type, &length) != NC_NOERR || length != 1) return false;
        // Any numeric type: a file written through HDF5 may store it as a byte or a 64-bit integer.
        if (type == NC_CHAR || type == NC_STRING) return false;
        // Read wide and then checked, so that a number beyond 32 bits is refused instead of
        // wrapped: 3000000000 gives false, while -2147483648 is accepted.
        long long wide = 0;
        if (nc_get_att_longlong(ncid, varid, name, &wide) != NC_NOERR) return false;
        if (wide < INT32_MIN || wide > INT32_MAX) return false;
        value = static_cast<int>(wide);
        return true;
    }
}

// Describes the file at once; a failure is left in _problem rather than thrown. The row counts
// start at ALL_ROWS and the ids at -1, and this constructor changes the counts only for a classic
// file.
KRMUgridLayout::KRMUgridLayout(int ncid, const KRMLayoutChoice& choice, const KRMClassicLayout* classic):
    _classic(classic != 0),
    _completeWaterRows(ALL_ROWS),
    _begunWaterRows(ALL_ROWS),
    _completeTimes(ALL_ROWS),
    _velocityOnFaces(false),
    _facesFirst(true),
    _waterOnFaces(false),
    _waterIsDepth(false),
    _bedOnFaces(false),
    _bedSign(1.0),
    _startIndex(0),
    _hasCornerFill(false),
    _cornerFill(0),
    _nodes(0),
    _faces(0),
    _maxCorners(0),
    _steps(0),
    _xid(-1),
    _yid(-1),
    _bedid(-1),
    _waterid(-1),
    _speedid(-1)
{
    _velocityIds[0] = _velocityIds[1] = -1;
    _choice = choice;
    // The header is copied, and only whether there was one is kept from the pointer, so classic
    // need not outlive this call.
    if (classic) _header = *classic;
    describe(ncid, choice);
    // readRows looks variables up by the names that describe found, so it must come second and
    // only when describe succeeded.
    if (_problem.empty() && _classic) readRows();
}

// Turns the classic header's row counts into the limits for water and time, and notes the first
// mesh variable that is not wholly in the file. A variable the header does not know is passed over
// and leaves its count at ALL_ROWS.
void KRMUgridLayout::readRows()
{
    // As a .krm file's: the rows a classic file holds, a mesh cut short.
    auto rows = [](uint64_t count) {
        // A count that reaches ALL_ROWS is held there, so narrowing a 64-bit count to size_t
        // cannot wrap it into a small, plausible number.
        return count < ALL_ROWS ? static_cast<size_t>(count) : ALL_ROWS;
    };
    for (Part part : {POINT_X, POINT_Y, BED, TRIANGLES})
    {
        if (_header.hasVariable(_names[part]) && !_header.isComplete(_names[part]))
        {
            // One name is enough to report, so the search stops at the first in the order x, y,
            // bed, triangles.
            _cutMeshPart = _names[part];
            break;
        }
    }
    if (_header.hasVariable(_names[WATER]))
    {
        _completeWaterRows = rows(_header.getCompleteRows(_names[WATER]));
        _begunWaterRows = rows(_header.getBegunRows(_names[WATER]));
    }
    if (_header.hasVariable(_names[TIME])) _completeTimes = rows(_header.getCompleteRows(_names[TIME]));
}

// Gathers every readable variable first, then runs findMesh, findTopology and findValues in turn,
// stopping at the first that returns a problem. The whole list is needed beforehand because
// attributes refer to other variables by name, in any order.
void KRMUgridLayout::describe(int ncid, const KRMLayoutChoice& choice)
{
    int count = 0;
    if (nc_inq_nvars(ncid, &count) != NC_NOERR || count < 0)
    {
        _problem = "cannot list the variables";
        return;
    }
    std::vector<Variable> variables;
    for (int varid = 0; varid < count; ++varid)
    {
        Variable v;
        char name[NC_MAX_NAME + 1] = "";
        int ndims = 0;
        int dimids[NC_MAX_VAR_DIMS];
        // A variable that cannot be queried is left out and the rest of the file is still
        // described. The bound on ndims is tested before nc_inq_vardimid fills the fixed array.
        if (nc_inq_varname(ncid, varid, name) != NC_NOERR || nc_inq_varndims(ncid, varid, &ndims) != NC_NOERR ||
            ndims < 0 || ndims > NC_MAX_VAR_DIMS || nc_inq_vardimid(ncid, varid, dimids) != NC_NOERR)
            continue;
        v.name = name;
        for (int d = 0; d < ndims; ++d)
        {
            char dimension[NC_MAX_NAME + 1] = "";
            size_t length = 0;
            if (nc_inq_dim(ncid, dimids[d], dimension, &length) != NC_NOERR) break;
            v.dimensions.push_back(dimension);
            v.lengths.push_back(length);
        }
        // The loop above stops at a dimension it cannot read, which leaves the lists short; such a
        // variable is dropped so that dimensions and lengths always match the real rank.
        if (v.dimensions.size() != static_cast<size_t>(ndims)) continue;
        // The results of these reads are ignored on purpose of the defaults: a failed read leaves
        // the field empty, which the find methods take as not given.
        readTextAttribute(ncid, varid, "cf_role", MAX_ATTRIBUTE, v.cfRole);
        readTextAttribute(ncid, varid, "standard_name", MAX_ATTRIBUTE, v.standardName);
        readTextAttribute(ncid, varid, "mesh", MAX_ATTRIBUTE, v.mesh);
        readTextAttribute(ncid, varid, "location", MAX_ATTRIBUTE, v.location);
        readTextAttribute(ncid, varid, "positive", MAX_ATTRIBUTE, v.positive);
        readTextAttribute(ncid, varid, "units", MAX_ATTRIBUTE, v.units);
        readTextAttribute(ncid, varid, "axis", MAX_ATTRIBUTE, v.axis);
        readTextAttribute(ncid, varid, "node_coordinates", MAX_ATTRIBUTE, v.nodeCoordinates);
        readTextAttribute(ncid, varid, "face_node_connectivity", MAX_ATTRIBUTE, v.faceConnectivity);
        readTextAttribute(ncid, varid, "face_dimension", MAX_ATTRIBUTE, v.faceDimension);
        v.hasTopologyDimension = readIntAttribute(ncid, varid, "topology_dimension", v.topologyDimension);
        v.hasStartIndex = readIntAttribute(ncid, varid, "start_index", v.startIndex);
        v.hasFill = readIntAttribute(ncid, varid, "_FillValue", v.fill);
        variables.push_back(v);
    }

    // Points into variables, as do the pointers inside the find methods. The list must therefore
    // not grow from here on, and none of these pointers may be kept past this method; what lasts
    // is copied into the members.
    const Variable* mesh = 0;
    _problem = findMesh(variables, mesh);
    // The order matters: findTopology needs the mesh variable, and findValues places variables by
    // the node and face dimensions that findTopology settles.
    if (_problem.empty()) _problem = findTopology(ncid, variables, mesh);
    if (_problem.empty()) _problem = findValues(variables, mesh, choice);
}

// Ends the error messages with what the file does hold, so that a wrong name can be spotted. With
// 34 variables it lists 30 and adds "and 4 more".
std::string KRMUgridLayout::listNames(const std::vector<Variable>& variables) const
{
    std::ostringstream line;
    if (variables.empty()) return "the file has no variables";
    line << "the file has: ";
    for (size_t i = 0; i < variables.size() && i < MAX_LISTED; ++i)
        line << (i == 0 ? "" : ", ") << variables[i].name;
    if (variables.size() > MAX_LISTED) line << ", and " << variables.size() - MAX_LISTED << " more";
    return line.str();
}

// Returns an empty string on success, as the other find methods do. Success with mesh still null
// means the bare ADCIRC layout, and the later methods test mesh for null to choose its rules.
std::string KRMUgridLayout::findMesh(const std::vector<Variable>& variables, const Variable*& mesh)
{
    std::vector<const Variable*> meshes, others;
    for (const Variable& v : variables)
    {
        if (v.cfRole != "mesh_topology") continue;
        // Topologies of another dimension, or with none given, are kept only to be named in the
        // error message and to rule out the ADCIRC fallback below.
        if (v.hasTopologyDimension && v.topologyDimension == 2) meshes.push_back(&v);
        else others.push_back(&v);
    }
    if (!meshes.empty())
    {
        // With several 2-D meshes the first in the file's order is read, and a note names them
        // all.
        mesh = meshes.front();
        if (meshes.size() > 1)
        {
            std::string names;
            for (const Variable* m : meshes) names += (names.empty() ? "" : ", ") + m->name;
            _notes.push_back("several 2-D meshes (" + names + "): reading " + mesh->name);
        }
        return std::string();
    }
    // The ADCIRC layout without its mesh variable: x, y, element, depth, zeta.
    const char* const adcirc[] = {"x", "y", "element", "depth", "zeta"};
    bool all = true;
    for (const char* name : adcirc)
        all = all && std::any_of(variables.begin(), variables.end(), [&](const Variable& v) { return v.name == name; });
    // The five names alone are not enough when the file also declares a topology that is not 2-D:
    // such a file is refused, not read as ADCIRC.
    if (all && others.empty()) return std::string();

    std::ostringstream line;
    line << "no 2-D mesh: no variable with cf_role = \"mesh_topology\" and topology_dimension = 2";
    if (!others.empty())
    {
        line << " (";
        for (size_t i = 0; i < others.size(); ++i)
        {
            line << (i == 0 ? "" : ", ") << others[i]->name << " has topology_dimension ";
            if (others[i]->hasTopologyDimension) line << others[i]->topologyDimension;
            else line << "none";
        }
        line << ")";
    }
    line << ", nor the ADCIRC variables x, y, element, depth and zeta; " << listNames(variables);
    return line.str();
}

// Resolves the names in the mesh variable to real variables and checks their shapes, then records
// the node and face counts, the corner order and the index base. Members are set as the checks
// pass, so after a problem some are already filled and must not be relied on.
std::string KRMUgridLayout::findTopology(int ncid, const std::vector<Variable>& variables, const Variable* mesh)
{
    // Exact match by name; null when there is none, which includes the empty name of an attribute
    // that was not given.
    auto find = [&](const std::string& name) -> const Variable* {
        for (const Variable& v : variables)
            if (v.name == name) return &v;
        return 0;
    };
    const std::string meshName = mesh ? mesh->name : "the ADCIRC mesh";
    const std::vector<std::string> coordinates = mesh ? splitWords(mesh->nodeCoordinates)
                                                      : std::vector<std::string>{"x", "y"};
    if (coordinates.size() != 2)
        return "mesh " + meshName + ": node_coordinates must name two variables, x and y, not \"" +
               (mesh ? mesh->nodeCoordinates : std::string()) + "\"";
    const Variable* x = find(coordinates[0]);
    const Variable* y = find(coordinates[1]);
    if (!x || !y)
        return "mesh " + meshName + ": no node coordinate variable " + (x ? coordinates[1] : coordinates[0]) + "; " +
               listNames(variables);
    // The dimension lists are compared by name, so two dimensions of equal length do not pass for
    // the same one.
    if (x->dimensions.size() != 1 || y->dimensions != x->dimensions)
        return "mesh " + meshName + ": the node coordinates " + x->name + " and " + y->name +
               " must both lie along one dimension, the nodes";
    _nodes = x->lengths[0];
    _names[POINT_X] = x->name;
    _names[POINT_Y] = y->name;

    const std::string connectivity = mesh ? mesh->faceConnectivity : std::string("element");
    const Variable* faces = find(connectivity);
    if (connectivity.empty() || !faces)
        return "mesh " + meshName + ": no face_node_connectivity variable" +
               (connectivity.empty() ? std::string() : " " + connectivity) + "; " + listNames(variables);
    if (faces->dimensions.size() != 2)
        return "mesh " + meshName + ": variable " + faces->name + " must have two dimensions, faces and their nodes";
    // The mesh's face_dimension wins where it is given; otherwise the first dimension of the
    // connectivity is taken as the faces.
    const std::string faceDimension = mesh && !mesh->faceDimension.empty() ? mesh->faceDimension
                                                                           : faces->dimensions[0];
    if (faceDimension != faces->dimensions[0] && faceDimension != faces->dimensions[1])
        return "mesh " + meshName + ": face_dimension " + faceDimension + " is not a dimension of " + faces->name;
    // The table may be stored either way round. With dimensions (corners 4, cells 1000) and
    // face_dimension "cells", _facesFirst is false, _faces is 1000 and _maxCorners is 4.
    _facesFirst = faceDimension == faces->dimensions[0];
    _faceDimension = faceDimension;
    _faces = faces->lengths[_facesFirst ? 0 : 1];
    _maxCorners = faces->lengths[_facesFirst ? 1 : 0];
    // This is the table's width, not the corner count of one face: a width of 4 can hold triangles
    // padded with the fill value.
    if (_maxCorners < 3)
        return "mesh " + meshName + ": variable " + faces->name + " gives each face fewer than 3 nodes";
    // UGRID counts from 0 unless start_index says 1; ADCIRC's element counts from 1.
    const bool adcircElement = faces->name == "element" && find("zeta") && find("depth");
    // A stated start_index beats the guess from the names, and the guess also applies when the
    // file has a mesh variable. A wrong base would shift every corner to a neighbouring node
    // number.
    _startIndex = faces->hasStartIndex ? faces->startIndex : (adcircElement ? 1 : 0);
    if (_startIndex != 0 && _startIndex != 1)
    {
        std::ostringstream line;
        line << "mesh " << meshName << ": variable " << faces->name << " has start_index " << _startIndex
             << ", where 0 or 1 is expected";
        return line.str();
    }
    _hasCornerFill = faces->hasFill;
    _cornerFill = faces->fill;
    _names[TRIANGLES] = faces->name;
    (void)ncid;
    return std::string();
}

// Chooses the water, then its time, then the bed, then the velocity. The water comes first because
// its first dimension decides which time and which velocity belong to it. Needs the names and the
// face dimension set by findTopology.
std::string KRMUgridLayout::findValues(const std::vector<Variable>& variables, const Variable* mesh,
                                       const KRMLayoutChoice& choice)
{
    const std::string meshName = mesh ? mesh->name : "the ADCIRC mesh";
    std::string nodeDimension;
    // The node dimension is taken back from the x variable, which findTopology has proved to have
    // exactly one.
    for (const Variable& v : variables)
        if (v.name == _names[POINT_X]) nodeDimension = v.dimensions[0];

    // The time: a coordinate variable whose units are "<unit> since <date>".
    auto isTime = [](const Variable& v) {
        return v.dimensions.size() == 1 && (v.standardName == "time" || v.axis == "T" ||
                                            v.units.find(" since ") != std::string::npos);
    };

    // Where a variable lies: on this mesh's nodes or faces, or nowhere.
    enum Where { NOWHERE, NODE, FACE };
    auto where = [&](const Variable& v) -> Where {
        // The spatial dimension is the last one, after time if there is one. The conditional makes
        // a temporary string, and binding it to this reference keeps it alive to the end of the
        // lambda.
        const std::string& spatial = v.dimensions.empty() ? std::string() : v.dimensions.back();
        if (mesh && !v.mesh.empty() && v.mesh != mesh->name) return NOWHERE;
        if (!v.location.empty())
        {
            // In a file with a mesh variable, a location counts only together with a mesh
            // attribute, as it would not say which mesh is meant.
            if (v.mesh.empty() && mesh) return NOWHERE;
            if (v.location == "node" && spatial == nodeDimension) return NODE;
            if (v.location == "face" && spatial == _faceDimension) return FACE;
            // The search for an equal note is needed because this lambda runs several times for
            // the same variable. Edge and volume are known locations that are simply not read, so
            // they give no note.
            const std::string note = "variable " + v.name + ": unknown location \"" + v.location + "\": skipped";
            if (v.location != "node" && v.location != "face" && v.location != "edge" && v.location != "volume" &&
                std::find(_notes.begin(), _notes.end(), note) == _notes.end())
                _notes.push_back(note);
            return NOWHERE;
        }
        if (mesh && !v.mesh.empty()) return NOWHERE;
        // ADCIRC's variables say no location: their dimension does.
        if (spatial == nodeDimension) return NODE;
        if (spatial == _faceDimension && v.dimensions.size() <= 2) return FACE;
        return NOWHERE;
    };

    // Water: over (time, nodes or faces); ranked by standard_name, then
    // nodes before faces, then the name, so that the order of the
    // variables never decides.
    typedef std::tuple<int, int, std::string> Rank;
    const Variable* water = 0;
    Rank best;
    std::vector<std::string> skipped;
    for (const Variable& v : variables)
    {
        const Where at = v.dimensions.size() == 2 ? where(v) : NOWHERE;
        if (at == NOWHERE) continue;
        const bool named = !choice.level.empty() && v.name == choice.level;
        int rank = named ? -2 : levelRank(v.standardName);
        if (rank < 0 && v.standardName == DEPTH_NAME) rank = 1000;
        if (rank < 0 && !mesh && v.name == "zeta") rank = 999;
        if (rank == -1) continue;
        // Tuples compare from left to right and the smallest wins. A sea_surface_height on faces,
        // (1, 1, name), beats a sea_surface_elevation on nodes, (5, 0, name), because the standard
        // name counts before the location.
        Rank r(rank, at == NODE ? 0 : 1, v.name);
        if (!water || r < best)
        {
            water = &v;
            best = r;
        }
    }
    if (!choice.level.empty() && (!water || water->name != choice.level))
        return "no water level " + choice.level + " on mesh " + meshName + " (over time and its nodes or faces); " +
               listNames(variables);
    if (!water)
        return "no water level or depth on mesh " + meshName + " (a variable over time and its nodes or faces with "
               "standard_name sea_surface_height_above_geoid, sea_surface_height or the like, or " + DEPTH_NAME +
               "); " + listNames(variables);
    _names[WATER] = water->name;
    _waterOnFaces = where(*water) == FACE;
    // Remembers that the values are a thickness of water above the bed, not a level.
    _waterIsDepth = water->standardName == DEPTH_NAME;

    const std::string& timeDimension = water->dimensions[0];
    const Variable* time = 0;
    // A variable that shares its name with the dimension is netCDF's coordinate variable and is
    // taken without asking for time units. The loop after it is the fallback and takes the first
    // that looks like a time.
    for (const Variable& v : variables)
        if (v.name == timeDimension && v.dimensions.size() == 1 && v.dimensions[0] == timeDimension) time = &v;
    for (const Variable& v : variables)
        if (!time && isTime(v) && v.dimensions[0] == timeDimension) time = &v;
    if (!time)
    {
        // A time along another dimension than the water's is not its time.
        for (const Variable& v : variables)
            if (isTime(v))
                return "variable " + water->name + " runs along " + timeDimension + ", but the time " + v.name +
                       " along " + v.dimensions[0] + ": their time dimensions differ";
        return "no time: no variable along " + timeDimension + " with standard_name time or units \"... since ...\"; " +
               listNames(variables);
    }
    _names[TIME] = time->name;
    _steps = time->lengths[0];

    // The bed: along the nodes or faces alone, an altitude or a depth.
    const Variable* bed = 0;
    Rank bestBed;
    for (const Variable& v : variables)
    {
        // One dimension only, so a bed that changes with time is not considered.
        const Where at = v.dimensions.size() == 1 ? where(v) : NOWHERE;
        if (at == NOWHERE || v.name == _names[POINT_X] || v.name == _names[POINT_Y]) continue;
        const std::string& s = v.standardName;
        int rank = -1;
        // The smallest rank wins: the bed asked for, then altitudes and heights, then depths by
        // standard name, then anything marked as positive down, and last ADCIRC's plain depth.
        // Ties go to nodes before faces and then to the lower name, as for the water.
        if (!choice.bed.empty() && v.name == choice.bed) rank = -2;
        else if (s == "altitude" || s == "surface_altitude" || s == "bedrock_altitude" ||
                 startsWith(s, "height_above_") || startsWith(s, "sea_floor_height_above_"))
            rank = 0;
        else if (startsWith(s, "sea_floor_depth_below_") && s != DEPTH_NAME) rank = 1;
        else if (v.positive == "down" && (s.empty() || s.find("depth") != std::string::npos)) rank = 2;
        else if (!mesh && v.name == "depth") rank = 3;
        if (rank == -1) continue;
        Rank r(rank, at == NODE ? 0 : 1, v.name);
        if (!bed || r < bestBed)
        {
            bed = &v;
            bestBed = r;
        }
    }
    // A bed asked for by name is not quietly replaced: if another variable was picked, the load
    // reports the problem.
    if (!choice.bed.empty() && (!bed || bed->name != choice.bed))
        return "no bed " + choice.bed + " on mesh " + meshName + " (along its nodes or faces); " + listNames(variables);
    if (!bed)
        return "no bed on mesh " + meshName + " (a variable along its nodes or faces with standard_name altitude or "
               "height_above_..., or a depth with positive = \"down\"); " + listNames(variables);
    _names[BED] = bed->name;
    _bedOnFaces = where(*bed) == FACE;
    // Looks at the chosen variable itself, not at its rank, so a bed asked for by name gets its
    // sign by the same rules. A depth of 12 with sign -1 is an altitude of -12; ADCIRC's depth
    // marked positive up keeps its sign.
    const bool depth = startsWith(bed->standardName, "sea_floor_depth_below_") || bed->positive == "down" ||
                       (!mesh && bed->name == "depth" && bed->positive != "up");
    _bedSign = depth ? -1.0 : 1.0;

    // The velocity along the water's time, on one location: both
    // components, else the speed.
    const char* const components[2] = {"sea_water_x_velocity", "sea_water_y_velocity"};
    // Nodes are tried first, and once they have given a pair or a speed the faces add nothing. A
    // speed on the nodes therefore keeps out a pair of components on the faces.
    for (int location : {NODE, FACE})
    {
        const Variable* found[2] = {0, 0};
        const Variable* speed = 0;
        for (const Variable& v : variables)
        {
            if (v.dimensions.size() != 2 || v.dimensions[0] != timeDimension || where(v) != location) continue;
            // Of several variables with the same standard name the lowest name is taken, so the
            // order in the file does not matter. Both components must lie on the same location,
            // since found starts afresh for each.
            for (int i = 0; i < 2; ++i)
                if (v.standardName == components[i] && (!found[i] || v.name < found[i]->name)) found[i] = &v;
            if (v.standardName == "sea_water_speed" && (!speed || v.name < speed->name)) speed = &v;
        }
        if (_velocityNames[0].empty() && _speedName.empty() && found[0] && found[1])
        {
            _velocityNames[0] = found[0]->name;
            _velocityNames[1] = found[1]->name;
            _velocityOnFaces = location == FACE;
        }
        else if (_velocityNames[0].empty() && _speedName.empty() && speed)
        {
            _speedName = speed->name;
            _velocityOnFaces = location == FACE;
        }
    }

    // Another time dimension than the water's, for what is read with it.
    for (const Variable& v : variables)
    {
        if (&v == water || v.dimensions.size() != 2 || where(v) == NOWHERE) continue;
        // Only water levels are noted here; other variables along a different time are passed over
        // in silence.
        if (levelRank(v.standardName) >= 0 && v.dimensions[0] != timeDimension)
            _notes.push_back("variable " + v.name + " runs along " + v.dimensions[0] + ", not the time " +
                             timeDimension + ": skipped");
    }
    return std::string();
}
