/*
 * Walks a scene graph and adds up the bytes of its arrays, index data and texture data, along with
 * points, triangles and draw calls. One visitor does the counting; a set of the data already met
 * keeps shared arrays from being counted twice. describeScene runs it over the whole root, over
 * the bed, and twice over the steps: first to find what steps have in common, then to count each
 * step without it.
 */
#include "DrawCount.h"
#include "KRMSceneLayout.h"

#include "SceneBytes.h"

#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osg/StateSet>
#include <osg/Texture>
#include <osg/TextureBuffer>

#include <set>

namespace
{
    // _seen does two jobs: it remembers what has been counted, and it starts out holding the
    // arrays to leave out, so a skipped array looks like one already met.
    class ArrayBytesVisitor : public osg::NodeVisitor
    {
    public:
        // Arrays in skip are left out of the count.
        ArrayBytesVisitor(const std::set<const osg::BufferData*>& skip = std::set<const osg::BufferData*>()):
            osg::NodeVisitor(osg::NodeVisitor::TRAVERSE_ALL_CHILDREN),
            _seen(skip)
        {
        }

        virtual void apply(osg::Node& node)
        {
            addStateSet(node.getStateSet());
            traverse(node);
        }

        virtual void apply(osg::Geometry& geometry)
        {
            addStateSet(geometry.getStateSet());
            // Points are added per geometry, even when the vertex array is shared or skipped: two
            // geometries over one array of 100 vertices give 200 points but the array's bytes
            // once.
            if (geometry.getVertexArray()) _result.points += geometry.getVertexArray()->getNumElements();
            add(geometry.getVertexArray());
            add(geometry.getNormalArray());
            add(geometry.getColorArray());
            add(geometry.getSecondaryColorArray());
            add(geometry.getFogCoordArray());
            for (osg::Array* array : geometry.getTexCoordArrayList()) add(array);
            for (osg::Array* array : geometry.getVertexAttribArrayList()) add(array);
            for (osg::PrimitiveSet* primitives : geometry.getPrimitiveSetList())
            {
                if (!primitives) continue;
                if (primitives->getMode() == GL_TRIANGLES) _result.triangles += primitives->getNumPrimitives();
                // A set of runs over another's indices holds only its runs.
                if (primitives->getDrawElements()) add(primitives->getDrawElements());
                else add(primitives);
                _result.draws += countDraws(*primitives);
            }
        }

        const SurfaceBytes& getResult() const { return _result; }
        const std::set<const osg::BufferData*>& getSeen() const { return _seen; }

    private:
        void add(const osg::BufferData* data)
        {
            // insert().second is true only at the first meeting, so the bytes go in once.
            if (data && _seen.insert(data).second) _result.bytes += data->getTotalDataSize();
        }

        void addStateSet(const osg::StateSet* stateSet)
        {
            if (!stateSet) return;
            for (const osg::StateSet::AttributeList& unit : stateSet->getTextureAttributeList())
            {
                for (const auto& entry : unit)
                {
                    const osg::StateAttribute* attribute = entry.second.first.get();
                    const osg::TextureBuffer* buffer = dynamic_cast<const osg::TextureBuffer*>(attribute);
                    // Tested ahead of osg::Texture, its base class, because its data hangs on the
                    // buffer and must not be looked for a second time among images.
                    if (buffer)
                    {
                        add(buffer->getBufferData());
                        continue;
                    }
                    const osg::Texture* texture = dynamic_cast<const osg::Texture*>(attribute);
                    for (unsigned int i = 0; texture && i < texture->getNumImages(); ++i) add(texture->getImage(i));
                }
            }
        }

        SurfaceBytes _result;
        std::set<const osg::BufferData*> _seen;
    };
}

SurfaceBytes countSurfaceBytes(osg::Node& node)
{
    ArrayBytesVisitor visitor;
    node.accept(visitor);
    return visitor.getResult();
}

SceneBytes describeScene(osg::Node& root)
{
    SceneBytes scene;
    // Taken before the layout is checked, so that a scene without a bed or sequence still returns
    // its total.
    scene.total = countSurfaceBytes(root).bytes;
    osg::Geode* bed = KRMScene::getBedGeode(&root);
    osg::Sequence* sequence = KRMScene::getSequence(&root);
    if (!bed || !sequence) return scene;

    scene.bed = countSurfaceBytes(*bed);
    // An array that several steps share (the bed heights) is no step's own.
    std::set<const osg::BufferData*> once, shared;
    // A fresh visitor per step lists each array once for that step, so a second insertion into
    // once means another step holds it too. With arrays A, B in step 0 and A, C in step 1, shared
    // becomes {A}.
    for (unsigned int i = 0; i < sequence->getNumChildren(); ++i)
    {
        ArrayBytesVisitor visitor;
        sequence->getChild(i)->accept(visitor);
        for (const osg::BufferData* data : visitor.getSeen())
            if (!once.insert(data).second) shared.insert(data);
    }
    for (const osg::BufferData* data : shared) scene.sharedBySteps += data->getTotalDataSize();
    for (unsigned int i = 0; i < sequence->getNumChildren(); ++i)
    {
        // Only the bytes leave out the shared arrays; points, triangles and draws still describe
        // the full step.
        ArrayBytesVisitor visitor(shared);
        sequence->getChild(i)->accept(visitor);
        scene.steps.push_back(visitor.getResult());
    }
    return scene;
}
