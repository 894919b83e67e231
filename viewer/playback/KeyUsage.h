// The keys of a key handler in the usage text, declared once, beside the
// handler, as the handler's KEYS: its getUsage writes them, and every
// handler's declaration is noted, so that the program's usage (-h, and the
// help key) lists the keys of every handler it holds without listing the
// handlers again.
#ifndef KRM_KEY_USAGE_H
#define KRM_KEY_USAGE_H 1

#include <osg/ApplicationUsage>

#include <initializer_list>
#include <string>
#include <vector>

class KeyUsage
{
public:
    struct Key
    {
        std::string key;
        std::string explanation;
    };

    // A handler's keys, at namespace scope (a static member): noted among
    // every handler's for the life of the program.
    explicit KeyUsage(std::initializer_list<Key> keys);
    KeyUsage(const KeyUsage&) = delete;
    KeyUsage& operator=(const KeyUsage&) = delete;

    // These keys as the usage's keyboard bindings.
    void addTo(osg::ApplicationUsage& usage) const;

    // The keys of every handler declared in the program.
    static void addEveryHandlersKeys(osg::ApplicationUsage& usage);

private:
    std::vector<Key> _keys;
};

#endif
