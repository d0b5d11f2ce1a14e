// zinsrechner: computes simple interest in a console dialogue.
#include "console/byte_io.h"
#include "program.h"

int main() {
  zins::PrepareStandardDescriptors();
  zins::FdSource standard_input(0);
  zins::FdSink standard_output(1);
  zins::FdSink standard_error(2);
  return zins::RunProgram(standard_input, standard_output, standard_error);
}
