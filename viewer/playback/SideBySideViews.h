// What the views side by side tell the rest of the viewer: the camera's
// picture is drawn whole in each of n views in a row, at 1/n of its size
// (a view is 1/n of the viewport wide, as high, and its projection is the
// camera's with y scaled by 1/n). Kept as a user value on the camera.
#ifndef KRM_SIDE_BY_SIDE_VIEWS_H
#define KRM_SIDE_BY_SIDE_VIEWS_H 1

#include <osg/Camera>
#include <osg/Drawable>
#include <osg/ValueObject>

const char* const SIDE_BY_SIDE_VIEWS = "side_by_side_views";
// On the cull visitor while it culls what is drawn in every view: the view
// (0 for the first) it is culling now; NO_SIDE_BY_SIDE_VIEW at other times.
const char* const SIDE_BY_SIDE_VIEW = "side_by_side_view";
const unsigned int NO_SIDE_BY_SIDE_VIEW = ~0u;

// Whether what belongs to the model is drawn in the view being culled:
// always but side by side, then in the model's view only.
inline bool isDrawnInSideBySideView(const osg::NodeVisitor* nv, unsigned int model)
{
    unsigned int view = NO_SIDE_BY_SIDE_VIEW;
    if (!nv || !nv->getUserValue(SIDE_BY_SIDE_VIEW, view)) return true;
    return view == NO_SIDE_BY_SIDE_VIEW || view == model;
}

// Culls a drawable of the model's in the other models' views, side by side.
class InItsSideBySideView : public osg::DrawableCullCallback
{
public:
    explicit InItsSideBySideView(unsigned int model): _model(model) {}
    virtual bool cull(osg::NodeVisitor* nv, osg::Drawable*, osg::RenderInfo*) const
    {
        return !isDrawnInSideBySideView(nv, _model);
    }

private:
    unsigned int _model;
};

// 1 without views side by side.
inline unsigned int getSideBySideViews(const osg::Camera* camera)
{
    unsigned int views = 1;
    if (!camera || !camera->getUserValue(SIDE_BY_SIDE_VIEWS, views) || views < 1) return 1;
    return views;
}

// A point of the whole viewport (normalised, -1 to 1) as the view it is in
// (0 for the first) and the point of the camera's own picture the view
// shows there.
inline unsigned int toSideBySideView(unsigned int views, double* xNormalized, double* yNormalized)
{
    if (views <= 1) return 0;
    double across = (*xNormalized + 1.0) * 0.5 * views;
    unsigned int view = across <= 0.0 ? 0 : across >= views ? views - 1 : static_cast<unsigned int>(across);
    *xNormalized = (across - view) * 2.0 - 1.0;
    *yNormalized *= views;
    return view;
}

#endif
