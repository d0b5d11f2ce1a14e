// The whole program on given standard streams: the dialogue, finishing both
// streams, and the exit status. main() binds it to the real descriptors;
// tests bind it to sinks and sources that fail on purpose.
#ifndef ZINS_PROGRAM_H_
#define ZINS_PROGRAM_H_

#include "console/byte_io.h"

namespace zins {

// Runs the dialogue once on `standard_input` and `standard_output` and
// returns the exit status: 0, or 1 when standard output lost bytes or a read
// of standard input failed. Each such fault puts one line on
// `standard_error`: "zinsrechner: write error: <reason>", then
// "zinsrechner: read error: <reason>". End of input is no fault.
int RunProgram(ByteSource& standard_input, ByteSink& standard_output, ByteSink& standard_error);

}  // namespace zins

#endif  // ZINS_PROGRAM_H_
