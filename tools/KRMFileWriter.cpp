/*
 * Builds a netCDF model file in two phases: dimensions, variables and attributes are defined from
 * a layout, then whole variables or single stage rows are written and the file is closed. Data
 * calls look variables up in the file by name, so one that the layout leaves out is skipped and
 * counts as success. The layout's lengths are kept in _lengths, because the file knows its record
 * dimension only by the records written so far. Failures return false and leave their text for
 * getError().
 */
#include "KRMFileWriter.h"

#include <netcdf.h>

#include <sstream>

namespace
{
    // Time stands first in stage because the classic netCDF formats accept a record dimension only
    // as a variable's first.
    std::vector<std::string> defaultShape(const std::string& name)
    {
        if (name == "volumes") return {"number_of_volumes", "number_of_vertices"};
        if (name == "time") return {"number_of_timesteps"};
        if (name == "stage") return {"number_of_timesteps", "number_of_points"};
        return {"number_of_points"};
    }

    int createMode(KRMLayout::Format format)
    {
        switch (format)
        {
            case KRMLayout::OFFSET64: return NC_CLOBBER | NC_64BIT_OFFSET;
            case KRMLayout::CDF5: return NC_CLOBBER | NC_64BIT_DATA;
            case KRMLayout::NETCDF4: return NC_CLOBBER | NC_NETCDF4;
            default: return NC_CLOBBER;
        }
    }
}

KRMFileWriter::KRMFileWriter():
    _ncid(-1),
    _open(false)
{
}

KRMFileWriter::~KRMFileWriter()
{
    // The status is lost here, so a caller who must know that the data was written calls close()
    // first.
    if (_open) nc_close(_ncid);
}

bool KRMFileWriter::fail(const std::string& what, int status)
{
    _error = what + ": " + nc_strerror(status);
    return false;
}

bool KRMFileWriter::create(const std::string& path, const KRMLayout& layout)
{
    _layout = layout;
    int status = nc_create(path.c_str(), createMode(layout.format), &_ncid);
    if (status != NC_NOERR) return fail("create " + path, status);
    _open = true;

    // The four standard lengths are set after the copy, so they win over extra dimensions of the
    // same name.
    _lengths = layout.extraDimensions;
    _lengths["number_of_volumes"] = layout.nvolumes;
    _lengths["number_of_vertices"] = layout.nvertices;
    _lengths["number_of_points"] = layout.npoints;
    _lengths["number_of_timesteps"] = layout.ntimesteps;

    std::map<std::string, int> dimIds;
    for (const auto& dim : _lengths)
    {
        if (layout.omit.count(dim.first)) continue;
        size_t length = dim.second;
        if (dim.first == "number_of_timesteps" && layout.unlimitedTime) length = NC_UNLIMITED;
        status = nc_def_dim(_ncid, dim.first.c_str(), length, &dimIds[dim.first]);
        if (status != NC_NOERR) return fail("define dimension " + dim.first, status);
    }

    for (const char* name : {"x", "y", "z", "volumes", "time", "stage"})
    {
        if (layout.omit.count(name)) continue;
        auto custom = layout.shapes.find(name);
        std::vector<std::string> shape = custom != layout.shapes.end() ? custom->second : defaultShape(name);
        // Leaving out number_of_timesteps makes stage one-dimensional and time a scalar without
        // dimensions, a case putFloats handles apart.
        std::vector<int> ids;
        for (const std::string& dim : shape)
        {
            auto found = dimIds.find(dim);
            if (found == dimIds.end()) continue;   // an omitted dimension drops out of the shape
            ids.push_back(found->second);
        }
        nc_type type = std::string(name) == "volumes" ? NC_INT : NC_FLOAT;
        int varid = 0;
        status = nc_def_var(_ncid, name, type, static_cast<int>(ids.size()), ids.data(), &varid);
        if (status != NC_NOERR) return fail(std::string("define variable ") + name, status);
    }

    for (const auto& variable : layout.attributes)
    {
        int varid = NC_GLOBAL;
        if (!variable.first.empty() && nc_inq_varid(_ncid, variable.first.c_str(), &varid) != NC_NOERR) continue;
        for (const auto& attribute : variable.second)
        {
            const std::string& text = attribute.second;
            status = nc_put_att_text(_ncid, varid, attribute.first.c_str(), text.size(), text.c_str());
            if (status != NC_NOERR) return fail("write attribute " + variable.first + ":" + attribute.first, status);
        }
    }

    status = nc_enddef(_ncid);
    if (status != NC_NOERR) return fail("end definitions", status);
    return true;
}

// Returns the variable's id, -1 if the file has no such variable, or -2 with _error set if the
// count is wrong. With 3 steps and 400 points, stage needs 3 * 400 = 1200 values; a scalar needs
// 1, the starting product.
int KRMFileWriter::varId(const std::string& name, size_t expectedCount)
{
    int varid = -1;
    if (nc_inq_varid(_ncid, name.c_str(), &varid) != NC_NOERR) return -1;
    size_t count = 1;
    for (size_t length : shapeOf(varid)) count *= length;
    if (count != expectedCount)
    {
        std::ostringstream message;
        message << "variable " << name << " holds " << count << " values, not " << expectedCount;
        _error = message.str();
        return -2;
    }
    return varid;
}

std::vector<size_t> KRMFileWriter::shapeOf(int varid)
{
    // Lengths as the layout gives them: a record dimension's length in the
    // file is the number of records written so far.
    int ndims = 0;
    int dimids[NC_MAX_VAR_DIMS];
    nc_inq_varndims(_ncid, varid, &ndims);
    nc_inq_vardimid(_ncid, varid, dimids);
    std::vector<size_t> shape;
    for (int i = 0; i < ndims; ++i)
    {
        char dimName[NC_MAX_NAME + 1] = "";
        nc_inq_dimname(_ncid, dimids[i], dimName);
        shape.push_back(_lengths[dimName]);
    }
    return shape;
}

bool KRMFileWriter::putFloats(const std::string& name, const std::vector<float>& values)
{
    int varid = varId(name, values.size());
    if (varid == -1) return true;   // left out of this layout
    if (varid < 0) return false;
    if (values.empty()) return true;
    int ndims = 0;
    nc_inq_varndims(_ncid, varid, &ndims);
    if (ndims == 0)
    {
        int status = nc_put_var_float(_ncid, varid, values.data());
        return status == NC_NOERR || fail("write " + name, status);
    }
    // nc_put_var on a record variable writes only the records that exist.
    std::vector<size_t> count = shapeOf(varid);
    // Starting at zero with the layout's full lengths lets the record dimension grow: time with 3
    // steps uses start {0} and count {3}, which creates three records.
    std::vector<size_t> start(count.size(), 0);
    int status = nc_put_vara_float(_ncid, varid, start.data(), count.data(), values.data());
    return status == NC_NOERR || fail("write " + name, status);
}

// Unlike putFloats this writes with nc_put_var_int, so the variable must have no record dimension;
// the usual shape of volumes has none.
bool KRMFileWriter::putInts(const std::string& name, const std::vector<int>& values)
{
    int varid = varId(name, values.size());
    if (varid == -1) return true;
    if (varid < 0) return false;
    if (values.empty()) return true;
    int status = nc_put_var_int(_ncid, varid, values.data());
    return status == NC_NOERR || fail("write " + name, status);
}

// Row t goes to start {t, 0} with count {1, npoints}, and writing it extends the record dimension
// when needed. The length is not checked: values must point to at least npoints floats.
bool KRMFileWriter::putStageRow(size_t t, const float* values)
{
    int varid = -1;
    if (nc_inq_varid(_ncid, "stage", &varid) != NC_NOERR) return true;
    int ndims = 0;
    nc_inq_varndims(_ncid, varid, &ndims);
    if (ndims != 2)
    {
        _error = "stage is not two-dimensional; write it with putFloats";
        return false;
    }
    size_t start[2] = {t, 0};
    size_t count[2] = {1, _layout.npoints};
    int status = nc_put_vara_float(_ncid, varid, start, count, values);
    return status == NC_NOERR || fail("write stage row", status);
}

bool KRMFileWriter::close()
{
    if (!_open) return true;
    // Cleared before the call so that the destructor does not close the same id again, even when
    // nc_close fails.
    _open = false;
    int status = nc_close(_ncid);
    return status == NC_NOERR || fail("close", status);
}

bool writeKRMModel(const std::string& path, const KRMModel& model, KRMLayout layout, std::string* error)
{
    if (!layout.npoints) layout.npoints = model.x.size();
    // With 25 corner numbers at 3 per triangle this gives 8 volumes; putInts then expects 24
    // values and fails, so a partial triangle is reported. Testing nvertices avoids a division by
    // zero.
    if (!layout.nvolumes && layout.nvertices) layout.nvolumes = model.volumes.size() / layout.nvertices;
    if (!layout.ntimesteps) layout.ntimesteps = model.stage.size();

    KRMFileWriter writer;
    bool ok = writer.create(path, layout) &&
              writer.putFloats("x", model.x) &&
              writer.putFloats("y", model.y) &&
              writer.putFloats("z", model.z) &&
              writer.putInts("volumes", model.volumes) &&
              writer.putFloats("time", model.time);

    bool customStage = layout.shapes.count("stage") != 0;
    // A custom shape need not have two dimensions, so the rows are joined and putFloats checks
    // their total against that shape.
    if (customStage)
    {
        std::vector<float> all;
        for (const auto& row : model.stage) all.insert(all.end(), row.begin(), row.end());
        ok = ok && writer.putFloats("stage", all);
    }
    for (size_t t = 0; ok && !customStage && t < model.stage.size(); ++t)
        ok = writer.putStageRow(t, model.stage[t].data());

    // close() stands on the left so that it runs even after a failed write.
    ok = writer.close() && ok;
    if (!ok && error) *error = writer.getError();
    return ok;
}

// With nx = 3 and ny = 2 the first cell has p00 = 0, p10 = 1, p01 = 3 and p11 = 4, giving the
// triangles 0 1 4 and 0 4 3, which share the diagonal 0-4. Fewer than two points either way make
// no cell and an empty list. Point numbers are int, so nx * ny must fit in one.
std::vector<int> gridVolumes(int nx, int ny)
{
    std::vector<int> volumes;
    if (nx < 2 || ny < 2) return volumes;
    volumes.reserve(6 * static_cast<size_t>(nx - 1) * static_cast<size_t>(ny - 1));
    for (int j = 0; j + 1 < ny; ++j)
    {
        for (int i = 0; i + 1 < nx; ++i)
        {
            int p00 = j * nx + i, p10 = p00 + 1, p01 = p00 + nx, p11 = p01 + 1;
            volumes.insert(volumes.end(), {p00, p10, p11, p00, p11, p01});
        }
    }
    return volumes;
}
