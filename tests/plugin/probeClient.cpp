// A program as any other program would write it: it links the scene-graph
// library and its loader only, never the plug-in, loads a model through
// the registry and prints the series at points through the sequence's
// named method. One pair is asked as two numbers, several as two arrays.
//
// Usage: probeClient MODEL X Y [X Y ...]
#include "KRMSceneLayout.h"

#include <osg/Array>
#include <osg/Group>
#include <osg/Sequence>
#include <osg/UserDataContainer>
#include <osg/ValueObject>
#include <osgDB/ReadFile>

#include <cstdio>
#include <cstdlib>

namespace
{
    // Gives null both when the answer is too short and when entry i holds another type, so one
    // null test in main covers both. The pointer is borrowed: out must outlive it.
    const osg::DoubleArray* doubles(const osg::Parameters& out, size_t i)
    {
        return i < out.size() ? dynamic_cast<const osg::DoubleArray*>(out[i].get()) : 0;
    }

    // The address of value i, from which the caller reads on through the array. With no time steps
    // even index 0 is past the end and gives null.
    const double* from(const osg::DoubleArray& values, size_t i)
    {
        return i < values.size() ? &values[i] : 0;
    }

    // Both stage and depth must point at times.size() consecutive values. Null is acceptable only
    // if times is empty or the point is outside, since neither pointer is then read.
    void printSeries(double x, double y, bool inside, double bed, const osg::DoubleArray& times,
                     const double* stage, const double* depth)
    {
        if (!inside)
        {
            std::printf("%g %g: outside\n", x, y);
            return;
        }
        std::printf("%g %g: bed %g\n", x, y, bed);
        for (size_t t = 0; t < times.size(); ++t) std::printf("  %g %g %g\n", times[t], stage[t], depth[t]);
    }
}

int main(int argc, char** argv)
{
    // Program name, model and whole pairs make an even count: 4 for one point, 6 for two. An odd
    // count means an X without its Y.
    if (argc < 4 || argc % 2 != 0)
    {
        std::printf("Usage: %s MODEL X Y [X Y ...]\n", argv[0]);
        return 1;
    }
    osg::ref_ptr<osg::Node> root = osgDB::readRefNodeFile(argv[1]);
    osg::Sequence* sequence = KRMScene::getSequence(root.get());
    if (!sequence)
    {
        std::printf("%s: no model scene\n", argv[1]);
        return 1;
    }

    osg::ref_ptr<osg::DoubleArray> xs = new osg::DoubleArray, ys = new osg::DoubleArray;
    for (int i = 2; i + 1 < argc; i += 2)
    {
        xs->push_back(std::atof(argv[i]));
        ys->push_back(std::atof(argv[i + 1]));
    }
    // This choice fixes the types on both sides: one point sends and gets back single values for
    // inside and bed, several points use arrays.
    const bool one = xs->size() == 1;
    osg::Parameters in, out;
    if (one)
    {
        in.push_back(new osg::DoubleValueObject("x", (*xs)[0]));
        in.push_back(new osg::DoubleValueObject("y", (*ys)[0]));
    }
    else
    {
        in.push_back(xs.get());
        in.push_back(ys.get());
    }
    if (!osg::runNamedCallbackObjects(sequence, KRMScene::PROBE, in, out))
    {
        // On failure the first output may be a message; the cast gives null if it is something
        // else.
        const osg::StringValueObject* error =
            out.empty() ? 0 : dynamic_cast<const osg::StringValueObject*>(out[0].get());
        std::printf("probe failed: %s\n", error ? error->getValue().c_str() : "no answer");
        return 1;
    }
    // Outputs are found by position: inside, times, bed, stage, depth. Times, stage and depth are
    // arrays in both forms.
    const osg::DoubleArray* times = doubles(out, 1);
    const osg::DoubleArray* stage = doubles(out, 3);
    const osg::DoubleArray* depth = doubles(out, 4);
    if (out.size() != 5 || !times || !stage || !depth)
    {
        std::printf("unexpected answer\n");
        return 1;
    }
    if (one)
    {
        const osg::BoolValueObject* inside = dynamic_cast<const osg::BoolValueObject*>(out[0].get());
        const osg::DoubleValueObject* bed = dynamic_cast<const osg::DoubleValueObject*>(out[2].get());
        if (!inside || !bed) return 1;
        printSeries((*xs)[0], (*ys)[0], inside->getValue(), bed->getValue(), *times, from(*stage, 0), from(*depth, 0));
        return 0;
    }
    const osg::UByteArray* inside = dynamic_cast<const osg::UByteArray*>(out[0].get());
    const osg::DoubleArray* bed = doubles(out, 2);
    if (!inside || !bed) return 1;
    // Stage and depth hold one point's whole series after another's. With 3 steps, point 2 starts
    // at index 6 and takes values 6 to 8.
    const size_t steps = times->size();
    for (size_t p = 0; p < xs->size(); ++p)
        printSeries((*xs)[p], (*ys)[p], (*inside)[p] != 0, (*bed)[p], *times, from(*stage, p * steps),
                    from(*depth, p * steps));
    return 0;
}
