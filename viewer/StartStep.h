// The step the window opens at, from --step or --time.
#ifndef KRM_START_STEP_H
#define KRM_START_STEP_H 1

#include "ModelReading.h"

#include <string>

// The step (from 0) that the text names: a step number counted from 1, or
// with atTime a time of the first model, as the status line writes it
// ("00:06:00", "2024-03-01 06:00:00", seconds or minutes left off when they
// are 0: "2024-03-01 06:00") or as the file holds it ("21600"). False with
// one sentence, starting with the option, when there is no such step.
bool findStartStep(const ModelReading& reading, const std::string& text, bool atTime, unsigned int* step,
                   std::string* error);

#endif
