/*
 * Turns the per-point maps on a model's sequence into geometry for the water program. Both
 * builders first read the mesh and the maps and give up before making anything if one is missing
 * or does not fit. They then lift each point to its highest stage, drop the triangles that held
 * too little water and store one normal per kept triangle in a texture buffer, in triangle order.
 * The depth, arrival and duration maps share one indexed mesh and differ in their value attribute
 * and uniforms, while the hazard map has unshared corners so that each triangle keeps one colour.
 */
#include "MapSurface.h"
#include "KRMSceneLayout.h"
#include "SceneReader.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/TextureBuffer>
#include <osg/Uniform>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    // A triangle holds water, as a step's triangles do, when its corners'
    // depths add up to this.
    const double MIN_DEPTH_SUM = 0.01;

    // A sequential ramp whose lightness rises evenly (viridis), unlike the
    // depths' blues, so that a time map is never read as depth.
    const unsigned char TIME_RAMP[][3] = {
        {68, 1, 84}, {70, 50, 126}, {54, 92, 141}, {39, 127, 142},
        {31, 161, 135}, {74, 193, 109}, {160, 218, 57}, {253, 231, 37},
    };

    // Light to dark, yellow to red, as hazard maps are read.
    const unsigned char UK_HAZARD_COLOURS[][3] = {{255, 237, 160}, {254, 178, 76}, {240, 59, 32}, {128, 0, 38}};
    // Entry n holds the colour of class n + 1, so class 3 takes {254, 178, 76}. A scheme needs as
    // many entries as it has classes, since createHazardSurface indexes them without an upper
    // check.
    const unsigned char AU_HAZARD_COLOURS[][3] = {{255, 255, 178}, {254, 217, 118}, {254, 178, 76},
                                                  {253, 141, 60},  {240, 59, 32},   {128, 0, 38}};

    // The cross product of two successive edges, so corners running anticlockwise seen from above
    // give a normal that points up: (0,0,0), (1,0,0), (0,1,0) have the edges (1,0,0) and (-1,1,0),
    // whose product is (0,0,1). A triangle without area keeps a zero vector, which normalize
    // leaves as it is.
    osg::Vec3 triangleNormal(const osg::Vec3& p0, const osg::Vec3& p1, const osg::Vec3& p2)
    {
        osg::Vec3 normal = (p1 - p0) ^ (p2 - p1);
        normal.normalize();
        return normal;
    }

    bool isFinite(double value) { return std::isfinite(value); }

    // The shader's value attribute: a / b where w > 0. Arrival counts the
    // wet corners only (a time has no value at a dry one), from the first
    // arrival so that a float keeps its digits; a duration is 0 at a dry
    // corner, and counts there.
    osg::Vec3Array* createValues(const std::vector<double>& values, const std::vector<double>& arrival,
                                 bool wetCornersOnly, double offset)
    {
        // Held by a ref_ptr while it is filled, then released with no owner: the caller must
        // attach it to something that takes a reference.
        osg::ref_ptr<osg::Vec3Array> attribute = new osg::Vec3Array(values.size());
        for (size_t i = 0; i < values.size(); ++i)
        {
            // Both must be finite: a duration of 0 at a point with no arrival is still a dry
            // point.
            const bool wet = isFinite(arrival[i]) && isFinite(values[i]);
            const float w = wet ? 1.0f : 0.0f;
            // The offset is taken off in double, before the narrowing: 100000000.5 less 100000000
            // gives 0.5, where floats of that size are 8 apart. Halfway between a wet corner of 30
            // and a dry one, an arrival interpolates to 15 / 0.5 = 30 and a duration to 15 / 1 =
            // 15.
            const float value = wet ? static_cast<float>(values[i] - offset) : 0.0f;
            (*attribute)[i] = wetCornersOnly ? osg::Vec3(w * value, w, w) : osg::Vec3(value, 1.0f, w);
        }
        // createMapGeode passes the array on without a binding, so it has to carry its own.
        attribute->setBinding(osg::Array::BIND_PER_VERTEX);
        return attribute.release();
    }

    // The vertices, triangles, normals and bed are shared between the geodes made from them, so a
    // change to one of these arrays changes all the maps. The values may be null: the depth map
    // has none.
    osg::Geode* createMapGeode(osg::Vec3Array* vertices, osg::DrawElementsUInt* triangles,
                               osg::TextureBuffer* normals, osg::FloatArray* bed, osg::Vec3Array* values)
    {
        osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
        geometry->setUseDisplayList(false);
        geometry->setUseVertexBufferObjects(true);
        geometry->setVertexArray(vertices);
        geometry->addPrimitiveSet(triangles);
        geometry->getOrCreateStateSet()->setTextureAttribute(KRMScene::NORMAL_UNIT, normals);
        osg::ref_ptr<osg::Vec4ubArray> colour = new osg::Vec4ubArray;
        colour->push_back(osg::Vec4ub(0, 0, 255, 255));
        geometry->setColorArray(colour.get(), osg::Array::BIND_OVERALL);
        geometry->setVertexAttribArray(KRMScene::BED_ATTRIBUTE, bed);
        if (values) geometry->setVertexAttribArray(KRMScene::VALUE_ATTRIBUTE, values);
        osg::ref_ptr<osg::Geode> geode = new osg::Geode;
        geode->addDrawable(geometry.get());
        // Returned without an owner, so the caller must put it in a ref_ptr or a parent.
        return geode.release();
    }

    // Low must be the offset createValues took off the same map's values, because the range given
    // to the shader starts at 0. Arrivals from 3600 to 7200 are stored as 0 to 3600 and get the
    // range (0, 3600).
    void colourByValue(osg::Geode* geode, double low, double high)
    {
        osg::StateSet* state = geode->getOrCreateStateSet();
        state->addUniform(new osg::Uniform(KRMScene::DEPTH_MODE, static_cast<int>(KRMScene::VALUE_RAMP)));
        state->addUniform(new osg::Uniform(KRMScene::VALUE_RANGE, osg::Vec2(0.0f, static_cast<float>(high - low))));
        const std::vector<osg::Vec3> colours = getTimeMapColours();
        // The element count is fixed here, and setElement refuses an index beyond it.
        osg::ref_ptr<osg::Uniform> ramp =
            new osg::Uniform(osg::Uniform::FLOAT_VEC3, KRMScene::DEPTH_COLOURS, colours.size());
        for (unsigned int i = 0; i < colours.size(); ++i) ramp->setElement(i, colours[i]);
        state->addUniform(ramp.get());
    }
}

std::vector<osg::Vec3> getTimeMapColours()
{
    std::vector<osg::Vec3> colours;
    for (const unsigned char* c : TIME_RAMP) colours.push_back(osg::Vec3(c[0], c[1], c[2]) / 255.0f);
    return colours;
}

// Any scheme but HAZARD_AU gets the four UK colours. Bytes become shares of 1, so 128 gives about
// 0.502.
std::vector<osg::Vec3> getHazardColours(HazardScheme scheme)
{
    std::vector<osg::Vec3> colours;
    if (scheme == HAZARD_AU)
        for (const unsigned char* c : AU_HAZARD_COLOURS) colours.push_back(osg::Vec3(c[0], c[1], c[2]) / 255.0f);
    else
        for (const unsigned char* c : UK_HAZARD_COLOURS) colours.push_back(osg::Vec3(c[0], c[1], c[2]) / 255.0f);
    return colours;
}

osg::Geode* createHazardSurface(osg::Group* modelRoot, osg::Sequence* sequence, const std::vector<double>& hazard,
                                HazardScheme scheme)
{
    osg::ref_ptr<osg::Vec3Array> bed;
    std::vector<unsigned int> indices;
    if (!readMesh(modelRoot, &bed, &indices)) return 0;
    // The hazard, stage and depth values are all looked up by the mesh's point indices, so each
    // needs exactly one value per bed point.
    const size_t npoints = bed->size();
    std::vector<double> maxStage, maxDepth;
    if (hazard.size() != npoints || !readMapValues(sequence, KRMScene::MAX_STAGE, npoints, &maxStage) ||
        !readMapValues(sequence, KRMScene::MAX_DEPTH, npoints, &maxDepth))
        return 0;

    // Three corners of its own for each triangle: one colour each, unmixed.
    const std::vector<osg::Vec3> colours = getHazardColours(scheme);
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    osg::ref_ptr<osg::FloatArray> bedHeights = new osg::FloatArray;
    osg::ref_ptr<osg::Vec4Array> corners = new osg::Vec4Array;
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
    for (size_t t = 0; t + 2 < indices.size(); t += 3)
    {
        const unsigned int* k = &indices[t];
        // The order of the arguments matters: std::max(0.0, NaN) is 0, while std::max(NaN, 0.0)
        // would be NaN and spoil the sum. Depths of 0.02, NaN and -0.1 add up to 0.02, and the
        // triangle stays.
        const double sum = std::max(0.0, maxDepth[k[0]]) + std::max(0.0, maxDepth[k[1]]) + std::max(0.0, maxDepth[k[2]]);
        if (!(sum >= MIN_DEPTH_SUM)) continue;
        double centre = 0.0;
        // A corner without a value counts as 0 and still takes its third: 1.5, NaN and 0.6 give
        // 0.7, not 1.05.
        for (int c = 0; c < 3; ++c) centre += isFinite(hazard[k[c]]) ? hazard[k[c]] / 3.0 : 0.0;
        const int hazardClass = classifyHazardValue(scheme, centre);
        // A triangle below the lowest class is left out, which also keeps the colour index below
        // from going negative. The skip comes before anything is stored, so corners and normals
        // stay in step.
        if (hazardClass < 1) continue;
        osg::Vec3 points[3];
        for (int c = 0; c < 3; ++c)
        {
            const osg::Vec3& point = (*bed)[k[c]];
            // A point without a stage lies on the bed, so the surface comes down to the ground
            // there.
            points[c] = osg::Vec3(point.x(), point.y(), isFinite(maxStage[k[c]]) ? maxStage[k[c]] : point.z());
            vertices->push_back(points[c]);
            bedHeights->push_back(point.z());
            corners->push_back(osg::Vec4(colours[hazardClass - 1], 1.0f));
        }
        // One normal for three vertices: normal n belongs to vertices 3n to 3n + 2.
        normals->push_back(triangleNormal(points[0], points[1], points[2]));
    }
    bedHeights->setBinding(osg::Array::BIND_PER_VERTEX);
    osg::ref_ptr<osg::TextureBuffer> normalTexture = new osg::TextureBuffer;
    normalTexture->setInternalFormat(GL_RGB32F_ARB);
    // One texel per normal; the three-float format matches the layout of a Vec3.
    normalTexture->setTextureWidth(normals->getNumElements());
    normalTexture->setBufferData(normals.get());
    // Takes its count from the vertices, so it must follow the loop. With no triangle kept the
    // count is 0, and the caller still gets a geode, not null.
    osg::ref_ptr<osg::DrawArrays> triangles = new osg::DrawArrays(GL_TRIANGLES, 0, vertices->size());

    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setUseDisplayList(false);
    geometry->setUseVertexBufferObjects(true);
    geometry->setVertexArray(vertices.get());
    geometry->addPrimitiveSet(triangles.get());
    geometry->getOrCreateStateSet()->setTextureAttribute(KRMScene::NORMAL_UNIT, normalTexture.get());
    geometry->setColorArray(corners.get(), osg::Array::BIND_PER_VERTEX);
    geometry->setVertexAttribArray(KRMScene::BED_ATTRIBUTE, bedHeights.get());
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry.get());
    // The corners' own colours, whatever the depth colours of the steps.
    geode->getOrCreateStateSet()->addUniform(new osg::Uniform(KRMScene::DEPTH_MODE, static_cast<int>(KRMScene::DEPTH_FLAT)));
    return geode.release();
}

// The switch must come in empty, because the maps are later found by their place in it. All
// reading is done before the first child is added, which is what leaves the switch untouched on
// failure.
bool createMapSurfaces(osg::Group* modelRoot, osg::Sequence* sequence, osg::Switch* maps, MapSurfaces* surfaces)
{
    osg::ref_ptr<osg::Vec3Array> bed;
    std::vector<unsigned int> indices;
    if (!readMesh(modelRoot, &bed, &indices)) return false;
    const size_t npoints = bed->size();
    std::vector<double> maxStage, maxDepth, arrival, duration;
    if (!readMapValues(sequence, KRMScene::MAX_STAGE, npoints, &maxStage) ||
        !readMapValues(sequence, KRMScene::MAX_DEPTH, npoints, &maxDepth) ||
        !readMapValues(sequence, KRMScene::ARRIVAL_TIME, npoints, &arrival) ||
        !readMapValues(sequence, KRMScene::WET_DURATION, npoints, &duration))
        return false;

    // All points are kept, also those of dropped triangles, so that the mesh's own indices still
    // fit.
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array(npoints);
    osg::ref_ptr<osg::FloatArray> bedHeights = new osg::FloatArray(npoints);
    // Started the wrong way round, so that the first wet point sets both ends; if none comes,
    // first stays above last.
    double first = std::numeric_limits<double>::infinity(), last = -first, longest = 0.0;
    for (size_t i = 0; i < npoints; ++i)
    {
        const osg::Vec3& point = (*bed)[i];
        (*bedHeights)[i] = point.z();
        (*vertices)[i] = osg::Vec3(point.x(), point.y(), isFinite(maxStage[i]) ? maxStage[i] : point.z());
        // Only the ranges skip a dry point; its vertex and bed height are already set.
        if (!isFinite(arrival[i])) continue;
        first = std::min(first, arrival[i]);
        last = std::max(last, arrival[i]);
        if (isFinite(duration[i])) longest = std::max(longest, duration[i]);
    }
    // With no point ever wet the infinities become an empty range at 0, and nothing infinite
    // reaches the uniforms.
    if (!(first <= last)) first = last = 0.0;
    bedHeights->setBinding(osg::Array::BIND_PER_VERTEX);

    osg::ref_ptr<osg::DrawElementsUInt> triangles = new osg::DrawElementsUInt(GL_TRIANGLES);
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
    for (size_t t = 0; t + 2 < indices.size(); t += 3)
    {
        const unsigned int* k = &indices[t];
        const double sum = std::max(0.0, maxDepth[k[0]]) + std::max(0.0, maxDepth[k[1]]) + std::max(0.0, maxDepth[k[2]]);
        if (!(sum >= MIN_DEPTH_SUM)) continue;
        triangles->insert(triangles->end(), k, k + 3);
        // Taken from the raised vertices, so it follows the water and not the bed, and is stored
        // only for a kept triangle to match the order of the indices.
        normals->push_back(triangleNormal((*vertices)[k[0]], (*vertices)[k[1]], (*vertices)[k[2]]));
    }
    osg::ref_ptr<osg::TextureBuffer> normalTexture = new osg::TextureBuffer;
    normalTexture->setInternalFormat(GL_RGB32F_ARB);
    normalTexture->setTextureWidth(normals->getNumElements());
    normalTexture->setBufferData(normals.get());

    surfaces->firstArrival = first;
    surfaces->lastArrival = last;
    surfaces->longestDuration = longest;
    // The children go in as MapSurfaces::Child numbers them, depth, arrival, duration, each
    // switched off until MapView::drawMaps picks one.
    maps->addChild(createMapGeode(vertices.get(), triangles.get(), normalTexture.get(), bedHeights.get(), 0),
                             false);
    osg::ref_ptr<osg::Geode> arrivalMap =
        createMapGeode(vertices.get(), triangles.get(), normalTexture.get(), bedHeights.get(),
                       createValues(arrival, arrival, true, first));
    // The same first as the offset above, or the colours would shift along the ramp.
    colourByValue(arrivalMap.get(), first, last);
    maps->addChild(arrivalMap.get(), false);
    osg::ref_ptr<osg::Geode> durationMap =
        createMapGeode(vertices.get(), triangles.get(), normalTexture.get(), bedHeights.get(),
                       createValues(duration, arrival, false, 0.0));
    colourByValue(durationMap.get(), 0.0, longest);
    maps->addChild(durationMap.get(), false);
    return true;
}
