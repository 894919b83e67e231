#ifndef KRM_SCENE_CHOICE_H
#define KRM_SCENE_CHOICE_H 1

#include "KRMLoadOptions.h"
#include "KRMReader.h"

#include <string>

// How the scene of one model holds its steps, chosen when the reader reports
// the model's sizes: as the options ask or, left to the plug-in, streamed
// when the full scene would take more than a quarter of the memory
// available (and streaming takes less). Either way the scene must fit; a
// compact scene is weighed as one.
class KRMSceneChoice : public KRMReader::SizeCheck
{
public:
    KRMSceneChoice(const std::string& path, KRMLoadOptions::LoadMode mode, bool compact = false);
    virtual ~KRMSceneChoice() {}

    virtual std::string checkSizes(const KRMReader::Sizes& sizes);

    // True when the steps are to be built as they are shown.
    bool isStreamed() const { return _streamed; }

private:
    std::string _path;
    KRMLoadOptions::LoadMode _mode;
    bool _compact;
    bool _streamed;
};

#endif
