/*
 * Extrudes the polygons of a vector dataset into wall quads and flat roof triangles, gathered in
 * two geometries that the buildings share. readBuildings drives the work: it opens the dataset,
 * loads the bed's heights, and for each layer makes a transform to the model's system. Features
 * then yield a height and a list of polygons, whose rings are cleaned and oriented by readRing
 * before addBuilding appends them. That orientation is a contract: the wall normals and the
 * cutting of holes both rest on it. The roofs get their draw call and normal after the last
 * building, when the array's length is known.
 */
#include "Buildings.h"
#include "BedHeights.h"
#include "BedShading.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <osg/Geometry>
#include <osg/Program>
#include <osg/Shader>
#include <osg/TriangleFunctor>
#include <osgUtil/Tessellator>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
    // GDAL datasets are given back through GDALClose, so unique_ptr needs this in place of its
    // plain delete.
    struct DatasetCloser
    {
        void operator()(GDALDataset* dataset) const { GDALClose(dataset); }
    };

    // Heights scaled as the bed's are; the sun's light in the scene's
    // frame, the headlight's faint, as on the bed (BedShading).
    const char* vertexSource =
        "#version 150 compatibility\n"
        "uniform float krmZScale = 1.0;\n"
        "uniform float krmZBase = 0.0;\n"
        "out vec3 eyePosition;\n"
        "out vec3 modelNormal;\n"
        "void main()\n"
        "{\n"
        "    vec4 vertex = gl_Vertex;\n"
        "    if (krmZScale != 1.0) vertex.z = krmZBase + (vertex.z - krmZBase) * krmZScale;\n"
        "    eyePosition = (gl_ModelViewMatrix * vertex).xyz;\n"
        "    modelNormal = gl_Normal;\n"
        "    gl_FrontColor = gl_Color;\n"
        "    gl_Position = gl_ModelViewProjectionMatrix * vertex;\n"
        "}\n";

    // Has no version line, since getShadingFragmentSource puts that and krmShaded before it. The
    // normal needs no correction for krmZScale: walls have level normals and roofs upright ones,
    // and a vertical stretch changes neither direction. The headlight's abs lights both sides of a
    // face alike.
    const char* fragmentBody =
        "uniform bool krmLighting = true;\n"
        "uniform vec3 krmSun;\n"
        "in vec3 eyePosition;\n"
        "in vec3 modelNormal;\n"
        "void main()\n"
        "{\n"
        "    vec4 colour = gl_Color;\n"
        "    if (!krmLighting)\n"
        "    {\n"
        "        gl_FragColor = colour;\n"
        "        return;\n"
        "    }\n"
        "    vec3 n = normalize(modelNormal);\n"
        "    float sun = max(dot(n, normalize(krmSun)), 0.0);\n"
        "    vec4 light = gl_LightSource[0].position;\n"
        "    vec3 toLight = light.w == 0.0 ? light.xyz : light.xyz - eyePosition;\n"
        "    float head = length(toLight) > 0.0\n"
        "               ? abs(dot(normalize(gl_NormalMatrix * n), normalize(toLight))) : 0.0;\n"
        "    gl_FragColor = krmShaded(colour, sun, head);\n"
        "}\n";

    // Held open: the last point joins the first without repeating it. An empty ring means that the
    // source ring was refused.
    typedef std::vector<osg::Vec2d> Ring;

    // The triangles of a tessellated roof, appended.
    struct RoofTriangles
    {
        // Borrowed, not owned; to be set before the functor is passed to accept.
        osg::Vec3Array* vertices = 0;
        void operator()(const osg::Vec3& a, const osg::Vec3& b, const osg::Vec3& c)
        {
            vertices->push_back(a);
            vertices->push_back(b);
            vertices->push_back(c);
        }
    };

    // Half the sum of the edges' cross products, positive when the ring runs counter-clockwise.
    // The square (0,0), (1,0), (1,1), (0,1) gives 0 + 1 + 1 + 0, halved to 1; walked backwards it
    // gives -1.
    double signedArea(const Ring& ring)
    {
        double area = 0.0;
        for (size_t i = 0; i < ring.size(); ++i)
        {
            const osg::Vec2d& a = ring[i];
            const osg::Vec2d& b = ring[(i + 1) % ring.size()];
            area += a.x() * b.y() - b.x() * a.y();
        }
        return 0.5 * area;
    }

    // A ring's points in the scene's coordinates, without the closing
    // repeat; the exterior counter-clockwise, the holes clockwise, so that
    // every wall's outer side is to the right of its edge.
    Ring readRing(const OGRLinearRing* ring, const osg::Vec3d& origin, bool exterior)
    {
        Ring points;
        for (int i = 0; ring && i < ring->getNumPoints(); ++i)
        {
            // The origin comes off in double precision, before addBuilding narrows to float: large
            // map coordinates would lose their small digits otherwise.
            osg::Vec2d p(ring->getX(i) - origin.x(), ring->getY(i) - origin.y());
            // One coordinate that is not finite refuses the whole ring, as dropping just that
            // point would change the footprint's shape.
            if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return Ring();
            // A repeated point would make an edge of no length, which has no direction to take a
            // wall's normal from.
            if (points.empty() || (p - points.back()).length2() > 0.0) points.push_back(p);
        }
        while (points.size() > 1 && (points.front() - points.back()).length2() == 0.0) points.pop_back();
        // Callers read the empty result differently: without an exterior the building is skipped,
        // while a refused hole is merely left out.
        if (points.size() < 3) return Ring();
        if ((signedArea(points) > 0.0) != exterior) std::reverse(points.begin(), points.end());
        return points;
    }

    struct Building
    {
        std::vector<Ring> rings;   // the exterior first
        // Above the building's base, in the bed's own z before krmZScale.
        double height = 0.0;
    };

    // One building's walls and roof into the arrays.
    void addBuilding(const Building& building, double base, osg::Geometry* walls, osg::Geometry* roofs)
    {
        // The casts hold because newSurface makes these arrays as Vec3Array; walls must come from
        // newSurface(true), or there is no normal array to fill.
        osg::Vec3Array* wallVertices = static_cast<osg::Vec3Array*>(walls->getVertexArray());
        osg::Vec3Array* wallNormals = static_cast<osg::Vec3Array*>(walls->getNormalArray());
        // The roof is level whatever the slope beneath: a base of 12 and a height of 6 put it at
        // 18 over the whole footprint.
        const float bottom = static_cast<float>(base), top = static_cast<float>(base + building.height);
        for (const Ring& ring : building.rings)
        {
            // The array already holds the walls of earlier rings and buildings, so the draw call
            // must start from its present size.
            const unsigned int first = wallVertices->size();
            for (size_t i = 0; i < ring.size(); ++i)
            {
                const osg::Vec2d& a = ring[i];
                const osg::Vec2d& b = ring[(i + 1) % ring.size()];
                // The edge turned a quarter to the right. From (0,0) to (1,0) on a
                // counter-clockwise exterior it gives (0,-1), away from the inside; on a clockwise
                // hole the same turn points into the hole, away from the solid.
                osg::Vec3 outward(static_cast<float>(b.y() - a.y()), static_cast<float>(a.x() - b.x()), 0.0f);
                outward.normalize();
                // Bottom edge first, then back along the top, which is counter-clockwise seen from
                // outside. Corners are not shared between walls, so that each wall keeps its own
                // flat normal.
                for (const osg::Vec3& corner :
                     {osg::Vec3(a.x(), a.y(), bottom), osg::Vec3(b.x(), b.y(), bottom), osg::Vec3(b.x(), b.y(), top),
                      osg::Vec3(a.x(), a.y(), top)})
                {
                    wallVertices->push_back(corner);
                    wallNormals->push_back(outward);
                }
            }
            // Four vertices an edge, so a ring of 5 points draws 20.
            walls->addPrimitiveSet(new osg::DrawArrays(GL_QUADS, first, wallVertices->size() - first));
        }
        // The roof: the rings as contours, holes cut out, in triangles.
        osg::ref_ptr<osg::Geometry> roof = new osg::Geometry;
        osg::ref_ptr<osg::Vec3Array> contours = new osg::Vec3Array;
        roof->setVertexArray(contours.get());
        for (const Ring& ring : building.rings)
        {
            const unsigned int first = contours->size();
            for (const osg::Vec2d& p : ring) contours->push_back(osg::Vec3(p.x(), p.y(), top));
            // One polygon a ring, overlapping for now; they serve as contours for the tessellator
            // and are not drawn as they are.
            roof->addPrimitiveSet(new osg::DrawArrays(GL_POLYGON, first, ring.size()));
        }
        osg::ref_ptr<osgUtil::Tessellator> tessellator = new osgUtil::Tessellator;
        // Takes the geometry's polygons together as contours of one shape; taken singly, a hole
        // would be filled instead of cut.
        tessellator->setTessellationType(osgUtil::Tessellator::TESS_TYPE_GEOMETRY);
        // Fills where the winding number is above zero. Inside the exterior it is 1, and within a
        // clockwise hole 1 - 1 = 0, so the hole stays open; this depends on readRing's
        // orientation.
        tessellator->setWindingType(osgUtil::Tessellator::TESS_WINDING_POSITIVE);
        tessellator->setBoundaryOnly(false);
        tessellator->retessellatePolygons(*roof);
        // The tessellator may leave strips and fans; the functor breaks them into separate
        // triangles, so that the roofs can share one GL_TRIANGLES call.
        osg::TriangleFunctor<RoofTriangles> triangles;
        triangles.vertices = static_cast<osg::Vec3Array*>(roofs->getVertexArray());
        roof->accept(triangles);
    }

    osg::Geometry* newSurface(bool withNormals)
    {
        osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
        geometry->setUseDisplayList(false);
        geometry->setUseVertexBufferObjects(true);
        geometry->setVertexArray(new osg::Vec3Array);
        // Roofs go without here, as readBuildings gives them one normal for the whole geometry at
        // the end.
        if (withNormals) geometry->setNormalArray(new osg::Vec3Array, osg::Array::BIND_PER_VERTEX);
        osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
        colours->push_back(BUILDING_COLOUR);
        geometry->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
        return geometry.release();
    }

    // Walks multipolygons and collections recursively; other types add nothing. The pointers
    // collected belong to the geometry passed in, which must outlive the list.
    void collectPolygons(const OGRGeometry* geometry, std::vector<const OGRPolygon*>* polygons)
    {
        if (!geometry) return;
        // Flattening drops the Z and M variants, so a polygon with heights of its own is matched
        // too.
        const OGRwkbGeometryType type = wkbFlatten(geometry->getGeometryType());
        if (type == wkbPolygon) polygons->push_back(geometry->toPolygon());
        else if (type == wkbMultiPolygon || type == wkbGeometryCollection)
        {
            const OGRGeometryCollection* collection = geometry->toGeometryCollection();
            for (int i = 0; i < collection->getNumGeometries(); ++i)
                collectPolygons(collection->getGeometryRef(i), polygons);
        }
    }
}

osg::Geode* readBuildings(const PlaceOptions& options, const ModelPlace& place, const osg::Vec3& towardSun,
                          std::string* error, std::string* note)
{
    PlaceGdal gdal;
    const std::string name = "--buildings " + options.buildings + ": ";
    std::unique_ptr<GDALDataset, DatasetCloser> dataset(static_cast<GDALDataset*>(
        GDALOpenEx(options.buildings.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, 0, 0, 0)));
    if (!dataset)
    {
        *error = name + "GDAL cannot read it as vector data: " + gdal.getLastError();
        return 0;
    }
    BedHeights bed;
    if (!bed.read(place.model.get()))
    {
        *error = name + "the model has no bed to stand them on";
        return 0;
    }
    osg::ref_ptr<osg::Geometry> walls = newSurface(true), roofs = newSurface(false);
    // Polygons met against polygons stood on the bed; the difference is what the note reports.
    unsigned int polygons = 0, placed = 0;
    bool fieldSeen = false;
    for (int l = 0; l < dataset->GetLayerCount(); ++l)
    {
        OGRLayer* layer = dataset->GetLayer(l);
        const OGRSpatialReference* own = layer->GetSpatialRef();
        if (!own || own->IsEmpty())
        {
            *error = name + "it has no coordinate system, so they cannot be placed on the model: give it one (a .prj "
                     "beside a Shapefile, as ogr2ogr -a_srs does)";
            return 0;
        }
        OGRSpatialReference source(*own);
        // Puts x (east or longitude) first whatever order the authority defines, because readRing
        // takes getX for x. A latitude-first system would otherwise come out with its axes
        // swapped.
        source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        std::unique_ptr<OGRCoordinateTransformation> transform(OGRCreateCoordinateTransformation(&source, &place.crs));
        if (!transform)
        {
            *error = name + "its coordinate system cannot be transformed to the model's: " + gdal.getLastError();
            return 0;
        }
        // Looked up anew for each layer, as their attributes may differ; negative when the layer
        // lacks it. Having it in one layer is enough for fieldSeen.
        const int field = layer->GetLayerDefn()->GetFieldIndex(options.heightField.c_str());
        fieldSeen = fieldSeen || field >= 0;
        layer->ResetReading();
        for (OGRFeature* raw = layer->GetNextFeature(); raw; raw = layer->GetNextFeature())
        {
            // GetNextFeature hands over ownership, so the feature is freed at the end of each
            // turn, also when the loop goes on early.
            std::unique_ptr<OGRFeature> feature(raw);
            // The common height stands unless the attribute gives a finite value above zero: 7.5
            // is taken, while null, 0 or -3 leave options.height.
            double height = options.height;
            if (field >= 0 && feature->IsFieldSetAndNotNull(field))
            {
                const double value = feature->GetFieldAsDouble(field);
                if (std::isfinite(value) && value > 0.0) height = value;
            }
            // Cloned because the feature keeps its own geometry and transform works in place. The
            // clone also keeps the pointers in parts valid through the loop below.
            std::unique_ptr<OGRGeometry> geometry(feature->GetGeometryRef() ? feature->GetGeometryRef()->clone() : 0);
            std::vector<const OGRPolygon*> parts;
            if (geometry && geometry->transform(transform.get()) == OGRERR_NONE) collectPolygons(geometry.get(), &parts);
            else if (geometry)
            {
                const OGRwkbGeometryType type = wkbFlatten(geometry->getGeometryType());
                // A footprint that could not be transformed still counts as met, a multipolygon as
                // one, so that the totals reported include it.
                polygons += type == wkbPolygon || type == wkbMultiPolygon;
            }
            for (const OGRPolygon* polygon : parts)
            {
                // Counted before the checks below, so that refused and off-mesh footprints show up
                // among those left out.
                ++polygons;
                Building building;
                building.height = height;
                building.rings.push_back(readRing(polygon->getExteriorRing(), place.origin, true));
                if (building.rings[0].empty()) continue;
                for (int h = 0; h < polygon->getNumInteriorRings(); ++h)
                {
                    Ring hole = readRing(polygon->getInteriorRing(h), place.origin, false);
                    if (!hole.empty()) building.rings.push_back(hole);
                }
                // On the lowest bed under its corners; off the mesh when
                // none is on it.
                double base = HUGE_VAL;
                // Corners off the mesh are passed over. With corners at 12 and 10.5 and a third
                // off the mesh, the base is 10.5, and the walls at the higher corner start below
                // the bed instead of hanging over the lower one.
                for (const osg::Vec2d& p : building.rings[0])
                {
                    double z = 0.0;
                    if (bed.getHeight(p.x(), p.y(), &z)) base = std::min(base, z);
                }
                if (!std::isfinite(base)) continue;
                addBuilding(building, base, walls.get(), roofs.get());
                ++placed;
            }
        }
    }
    // A missing attribute is an error just when heightFieldGiven is set; otherwise options.height
    // has served in its place.
    if (options.heightFieldGiven && !fieldSeen)
    {
        *error = name + "it has no attribute " + options.heightField + " for the height";
        return 0;
    }
    if (polygons == 0)
    {
        *error = name + "it holds no polygons to stand on the bed";
        return 0;
    }
    if (placed == 0)
    {
        *error = name + "none of its " + std::to_string(polygons) + " polygons lies on the mesh";
        return 0;
    }
    note->clear();
    if (placed < polygons)
        *note = name + std::to_string(placed) + " of its " + std::to_string(polygons) +
                " polygons lie on the mesh: the others are left out";

    // Made once all the roofs are in, as it spans the whole array.
    roofs->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, roofs->getVertexArray()->getNumElements()));
    osg::ref_ptr<osg::Vec3Array> up = new osg::Vec3Array;
    up->push_back(osg::Vec3(0.0f, 0.0f, 1.0f));
    roofs->setNormalArray(up.get(), osg::Array::BIND_OVERALL);

    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->setName("buildings");
    geode->addDrawable(walls.get());
    geode->addDrawable(roofs.get());
    osg::ref_ptr<osg::Program> program = new osg::Program;
    program->setName("KRMViewerBuildings");
    program->addShader(new osg::Shader(osg::Shader::VERTEX, vertexSource));
    program->addShader(new osg::Shader(osg::Shader::FRAGMENT, getShadingFragmentSource(fragmentBody)));
    osg::StateSet* state = geode->getOrCreateStateSet();
    state->setAttributeAndModes(program.get());
    // The other uniforms are not set here: the shaders' initial values hold where the scene's
    // state gives none.
    state->addUniform(new osg::Uniform("krmSun", towardSun));
    // Released with no reference held, so the caller must take one, by a ref_ptr or by adding it
    // to a group.
    return geode.release();
}
