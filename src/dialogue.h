// The interest dialogue: banner, three questions, the interest, a closing
// prompt. One straight pass; what the reads make of the input is their
// business, the dialogue never asks.
#ifndef ZINS_DIALOGUE_H_
#define ZINS_DIALOGUE_H_

#include "console/input_stream.h"
#include "console/output_stream.h"

namespace zins {

// Simple interest for `tage` days at `zinssatz` percent on `kapital`, in a
// 360-day year: (kapital * zinssatz) * tage / 36000 in double precision,
// rounded once to single precision (so it can overflow to infinity).
float ComputeInterest(float kapital, float zinssatz, float tage);

// Runs the whole dialogue once, writing to `out` and reading from `in`.
// Leaves finishing both streams to the caller.
void RunDialogue(OutputStream& out, InputStream& in);

}  // namespace zins

#endif  // ZINS_DIALOGUE_H_
