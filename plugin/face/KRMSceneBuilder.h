#ifndef KRM_SCENE_BUILDER_H
#define KRM_SCENE_BUILDER_H 1

#include <osg/Node>

#include <memory>
#include <string>

class KRMReader;
struct KRMLoadOptions;

// The scene of a valid reader: the bed geode and the sequence of steps,
// built at once or, streamed, as they are shown, the scene then taking the
// reader over. Null when memory runs out; the library's arrays may also
// throw std::bad_alloc, which the caller catches.
osg::Node* buildModelScene(std::unique_ptr<KRMReader>& reader, const std::string& path,
                           const KRMLoadOptions& options, bool streamed);

#endif
