// The stage rows of the steps, read one at a time as frames are built, and
// the frames the reader builds from them (the frame's own arrays:
// KRMStageFrame.cpp).
#include "KRMReader.h"
#include "KRMStageFrame.h"
#include "NetcdfLock.h"

#include <netcdf.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>

namespace
{
    // The stored row's values that are missing, as the usual file marks
    // them (at most a fill value; NaN: none), at the bed. Every value is
    // written, selected rather than branched on, a vector at a time.
    size_t decodeFilled(float* __restrict row, const float* __restrict bed, size_t n, float fill)
    {
        size_t missing = 0;
        for (size_t i = 0; i < n; ++i)
        {
            const float value = row[i];
            const uint32_t isMissing =
                static_cast<uint32_t>(value == fill) | static_cast<uint32_t>(!(std::fabs(value) <= FLT_MAX));
            row[i] = isMissing ? bed[i] : value;
            missing += isMissing;
        }
        return missing;
    }
}

std::string KRMReader::describeEmptyRow(unsigned int timestep) const
{
    std::ostringstream problem;
    problem << *_filename << ": time step " << timestep << ": no stage value was written (every point is missing)";
    return problem.str();
}

bool KRMReader::readStageRow(unsigned int timestep, float* row, double* stored, std::string& message,
                             float* faces, float* leftFill) const
{
    if (leftFill) *leftFill = std::numeric_limits<float>::quiet_NaN();
    std::ostringstream problem;
    problem << *_filename << ": time step " << timestep << ": ";

    // A row past the end of a file cut short would read as zeros.
    if (timestep >= _completeStageRows)
    {
        problem << "the file ends before this step's stage (cut short while being written?)";
        message = problem.str();
        return false;
    }

    // A file cut or written over since it was opened, before and after. A
    // followed file's change is said once, by checkRecords's caller.
    if (!allowsRow(timestep, message)) return false;

    // A coding that unpacks nothing was reported at load: every point is dry.
    if (_stageCoding.hasProblem())
    {
        std::copy(_pz, _pz + _npoints, row);
        if (faces) std::fill(faces, faces + getNumberOfWaterFaces(), std::nanf(""));
        return true;
    }

    const int status = faces ? _layout->readWaterRowAndFaces(_ncid, _stageid, timestep, _npoints,
                                                             _stageCoding.isPlainFloat() ? row : 0, stored, faces)
                             : _layout->readWaterRow(_ncid, _stageid, timestep, _npoints,
                                                     _stageCoding.isPlainFloat() ? row : 0, stored);
    {
        NetcdfLock lock;
        if (status != NC_NOERR)
        {
            problem << "cannot read " << _layout->getName(KRMFileLayout::WATER) << ": " << nc_strerror(status);
            message = problem.str();
            return false;
        }
    }
    if (!allowsRow(timestep, message)) return false;

    // A missing value is a dry point; so is an infinite one, which would
    // leave the scene with no bounds to view it by, and a NaN, whose
    // triangles the GL would drop with the water around them.
    size_t missing = 0;
    const KRMValueCoding& coding = _stageCoding;
    if (coding.isPlainFloat() && coding.marksFillOnly())
    {
        // The usual file: at most a fill value, tested inline, or by the
        // caller as it goes over the row.
        const float fill = coding.hasFill() ? coding.getFillFloat() : std::numeric_limits<float>::quiet_NaN();
        if (leftFill && !faces)
        {
            *leftFill = fill;
            return true;
        }
        missing = decodeFilled(row, _pz, _npoints, fill);
    }
    else for (size_t i = 0; i < _npoints; ++i)
    {
        bool dry = false;
        float value = 0.0f;
        if (coding.isPlainFloat())
        {
            value = row[i];
            dry = coding.isMissing(value);
        }
        else
        {
            dry = coding.isMissing(stored[i]);
            value = narrowToFloat(coding.unpack(stored[i]));
        }
        if (dry || !std::isfinite(value))
        {
            value = _pz[i];
            ++missing;
        }
        row[i] = value;
    }
    if (missing == _npoints && _npoints > 0) message = describeEmptyRow(timestep);
    return true;
}

bool KRMReader::allowsRow(unsigned int timestep, std::string& message) const
{
    if (_fileWatch->allowsRow(timestep, message)) return true;
    if (_follow) message.clear();
    return false;
}

bool KRMReader::buildStageFrame(unsigned int timestep, KRMFrameWorkspace& workspace,
                                const osg::Vec3Array& bedNormals, KRMStageFrame& frame) const
{
    frame.message.clear();
    // A load that read the mesh alone reads no row for a frame.
    if (!_pvolumes || !_px || !_py) return buildStageFrameFromRow(0, workspace, bedNormals, frame);
    const float* row = readStage(timestep, workspace, frame.message);
    return buildStageFrameFromRow(row, workspace, bedNormals, frame);
}

bool KRMReader::buildStageFrameFromRow(const float* row, KRMFrameWorkspace& workspace,
                                       const osg::Vec3Array& bedNormals, KRMStageFrame& frame) const
{
    // A row that cannot be read gives a dry frame: the points at the bed, no
    // triangles, and never another frame's values.
    if (!_pvolumes || !_px || !_py)
    {
        frame.stage = 0;
        frame.compact = 0;
        frame.vertices = new osg::Vec3Array;
        frame.normals = new osg::Vec3Array;
        frame.indices = new osg::UIntArray;
        frame.deepest = 0.0f;
        frame.message = *_filename + ": no frame: the load that read the mesh builds none";
        return false;
    }
    const KRMFrameMesh mesh = {_px, _py, _pz, _pvolumes, _npoints, _nvolumes,
                               _drawnOrder.empty() ? 0 : _drawnOrder.data(), _compact.get()};
    buildFrameArrays(mesh, row, bedNormals, workspace.getKeep(), frame);
    return row != 0;
}

float KRMReader::getStepDepth(unsigned int timestep, KRMFrameWorkspace& workspace) const
{
    std::string message;
    if (!readStageRow(timestep, workspace.getRow(), workspace.getStored(), message, workspace.getFaceRow())) return 0.0f;
    return getDeepestWater(workspace.getRow(), _pz, _npoints);
}

osg::Vec3Array* KRMReader::getStageVertexArray(unsigned int timestep)
{
    if (!_bedslopeNormals) return 0;
    KRMStageFrame frame;
    buildStageFrame(timestep, _workspace, *_bedslopeNormals, frame);
    reportFrameMessage(frame);
    // Handed out without a reference, as the reader's arrays always are.
    _stageNormals = frame.normals.release();
    _stageIndices = frame.indices.release();
    _stageVertices = frame.vertices.release();
    return _stageVertices;
}

const float* KRMReader::readStage(unsigned int timestep, KRMFrameWorkspace& workspace, std::string& message) const
{
    if (!readStageRow(timestep, workspace.getRow(), workspace.getStored(), message, workspace.getFaceRow())) return 0;
    return workspace.getRow();
}

const float* KRMReader::readStageUndecoded(unsigned int timestep, KRMFrameWorkspace& workspace, std::string& message,
                                           float& fill) const
{
    // A row of faces comes decoded, spread to the points: no fill is left.
    fill = std::numeric_limits<float>::quiet_NaN();
    if (!readStageRow(timestep, workspace.getRow(), workspace.getStored(), message, workspace.getFaceRow(), &fill))
        return 0;
    return workspace.getRow();
}
