#ifndef KRM_LOAD_OPTIONS_H
#define KRM_LOAD_OPTIONS_H 1

#include "KRMReader.h"

#include <string>

// What the plug-in's option string asks for: "stream" or "full" (otherwise
// the reader decides by the model's size), and "threads=N" for the threads
// that build the steps. Words it does not know belong to other plug-ins.
struct KRMLoadOptions
{
    KRMLoadOptions(): mode(KRMReader::LOAD_AUTOMATIC), threads(0) {}

    KRMReader::LoadMode mode;
    unsigned int threads;   // 0: the default of the mode

    // Reads the words of an option string; a bad thread count gets a warning
    // that names it and is left at the default.
    void parse(const std::string& optionString);
};

#endif
