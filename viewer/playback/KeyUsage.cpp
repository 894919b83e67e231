#include "KeyUsage.h"

namespace
{
    // Filled at static initialisation, one entry a handler; read on the
    // main thread only.
    std::vector<const KeyUsage*>& getDeclared()
    {
        static std::vector<const KeyUsage*> declared;
        return declared;
    }
}

KeyUsage::KeyUsage(std::initializer_list<Key> keys): _keys(keys)
{
    getDeclared().push_back(this);
}

void KeyUsage::addTo(osg::ApplicationUsage& usage) const
{
    for (const Key& key : _keys) usage.addKeyboardMouseBinding(key.key, key.explanation);
}

void KeyUsage::addEveryHandlersKeys(osg::ApplicationUsage& usage)
{
    for (const KeyUsage* keys : getDeclared()) keys->addTo(usage);
}
