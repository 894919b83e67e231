// The mouse and keys of the probes: a left click that does not drag picks
// the point under the mouse on a model (its bed, or its water where it is
// drawn) and probes it, printing its line; keys remove the last point,
// clear them all and switch the hydrograph between depth and stage. A drag
// is left to the camera manipulator as before. Every frame the points are
// probed again when a model's steps changed (ProbeSet::refresh), a failure
// printed as one line.
#ifndef KRM_PROBE_PICKER_H
#define KRM_PROBE_PICKER_H 1

#include "KeyUsage.h"
#include "ModelReading.h"
#include "ProbeSet.h"

#include <osg/ApplicationUsage>
#include <osg/Camera>
#include <osgGA/GUIEventHandler>

#include <ostream>

class ProbePicker : public osgGA::GUIEventHandler
{
public:
    // Press and release this close (pixels, each way) are a click.
    static const int CLICK_SLOP = 4;
    static const int REMOVE_LAST_KEY = 'x';
    static const int CLEAR_KEY = 'X';
    static const int STAGE_KEY = 'g';

    // Lines go to out.
    ProbePicker(ProbeSet* probes, ModelReading* reading, std::ostream& out);

    virtual bool handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);
    virtual void getUsage(osg::ApplicationUsage& usage) const;
    // Its keys in the usage, declared once, here.
    static const KeyUsage KEYS;

    // Probes what is under the point of the camera's view (normalised
    // coordinates, -1 to 1), printing the line; false when nothing of a
    // model is there or the point could not be kept (said too).
    bool pick(const osg::Camera& camera, double xNormalized, double yNormalized);

protected:
    osg::ref_ptr<ProbeSet> _probes;
    osg::ref_ptr<ModelReading> _reading;
    std::ostream& _out;
    bool _pressed;
    float _pressX, _pressY;
};

// Where the point of the camera's view meets a model, in the scene's
// coordinates as the model holds them: the view shows heights scaled by the
// factor about the base, the ray is cast through the heights unscaled, and
// the drawables' boxes must be unscaled too. False when it meets none;
// model is the index of the root it met.
bool pickModelPoint(const std::vector<osg::Group*>& modelRoots, double factor, const osg::Camera& camera,
                    double xNormalized, double yNormalized, osg::Vec3d* point, unsigned int* model,
                    double base = 0.0);

#endif
