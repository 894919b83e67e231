#ifndef KRM_LOAD_OPTIONS_H
#define KRM_LOAD_OPTIONS_H 1

#include <string>

// What the plug-in's option string asks for: "stream" or "full" (otherwise
// the plug-in decides by the model's size, KRMSceneChoice.h), and
// "threads=N" for the threads that build the steps, and "follow" for a file
// still being written: streamed, with the steps appended to it joining the
// scene (KRMFollow.h). Words it does not know
// belong to other plug-ins.
struct KRMLoadOptions
{
    // How the scene will hold the steps, which decides the memory a model
    // must fit in: all of them built at load, or a few built as they are
    // shown.
    enum LoadMode { LOAD_FULL, LOAD_STREAM, LOAD_AUTOMATIC };

    KRMLoadOptions(): mode(LOAD_AUTOMATIC), threads(0), follow(false) {}

    LoadMode mode;
    unsigned int threads;   // 0: the default of the mode
    bool follow;

    // Reads the words of an option string; a bad thread count gets a warning
    // that names it and is left at the default.
    void parse(const std::string& optionString);
};

#endif
