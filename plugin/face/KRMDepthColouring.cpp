#include "KRMDepthColouring.h"
#include "KRMSceneLayout.h"

#include <osg/BufferObject>
#include <osg/Uniform>

#include <algorithm>
#include <cmath>

namespace
{
    // A sequential blue ramp whose lightness falls evenly from shallow to
    // deep (the eight darker classes of ColorBrewer's "Blues").
    const unsigned char RAMP[][3] = {
        {222, 235, 247}, {198, 219, 239}, {158, 202, 225}, {107, 174, 214},
        {66, 146, 198}, {33, 113, 181}, {8, 81, 156}, {8, 48, 107},
    };

    // The band limits of flood hazard maps, in metres.
    const float BANDS[] = {0.5f, 1.0f, 2.0f, 5.0f};

    // The shader's arrays are sized by the header's counts.
    static_assert(sizeof(RAMP) / sizeof(RAMP[0]) == DEPTH_RAMP_COLOURS, "the ramp has DEPTH_RAMP_COLOURS colours");
    static_assert(sizeof(BANDS) / sizeof(BANDS[0]) == DEPTH_BAND_LIMITS, "the bands have DEPTH_BAND_LIMITS limits");
    static_assert(DEPTH_BAND_LIMITS <= KRMScene::DEPTH_BANDS_MAX, "the shader's array takes the default bands");
}

osg::FloatArray* createBedHeightArray(const osg::Vec3Array* bedVertices)
{
    osg::ref_ptr<osg::FloatArray> heights = new osg::FloatArray(bedVertices->size());
    for (size_t i = 0; i < bedVertices->size(); ++i) (*heights)[i] = (*bedVertices)[i].z();
    heights->setBinding(osg::Array::BIND_PER_VERTEX);
    heights->setVertexBufferObject(new osg::VertexBufferObject);
    return heights.release();
}

float roundDepthRange(float depth)
{
    if (!(depth > 0.0f) || !std::isfinite(depth)) return 1.0f;
    double power = std::pow(10.0, std::floor(std::log10(static_cast<double>(depth))));
    for (double step : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 8.0, 10.0})
    {
        // A little slack, so that 2.0000001 from float rounding stays 2.
        if (depth <= step * power * (1.0 + 1e-6)) return static_cast<float>(step * power);
    }
    return static_cast<float>(10.0 * power);
}

void addDepthColouring(osg::StateSet* stateSet, float depthRange)
{
    stateSet->addUniform(new osg::Uniform(KRMScene::DEPTH_MODE, static_cast<int>(KRMScene::DEPTH_FLAT)));
    stateSet->addUniform(new osg::Uniform(KRMScene::DEPTH_RANGE, depthRange));

    const unsigned int numColours = sizeof(RAMP) / sizeof(RAMP[0]);
    osg::ref_ptr<osg::Uniform> colours = new osg::Uniform(osg::Uniform::FLOAT_VEC3, KRMScene::DEPTH_COLOURS, numColours);
    for (unsigned int i = 0; i < numColours; ++i)
        colours->setElement(i, osg::Vec3(RAMP[i][0], RAMP[i][1], RAMP[i][2]) / 255.0f);
    stateSet->addUniform(colours.get());

    // The shader's array is longer: it reads as many as the count says.
    const unsigned int numBands = sizeof(BANDS) / sizeof(BANDS[0]);
    osg::ref_ptr<osg::Uniform> bands = new osg::Uniform(osg::Uniform::FLOAT, KRMScene::DEPTH_BANDS, numBands);
    for (unsigned int i = 0; i < numBands; ++i) bands->setElement(i, BANDS[i]);
    stateSet->addUniform(bands.get());
    stateSet->addUniform(new osg::Uniform(KRMScene::DEPTH_BAND_COUNT, static_cast<int>(numBands)));
    stateSet->addUniform(new osg::Uniform(KRMScene::MIN_DEPTH, 0.0f));
}
