/*
 * Hands the run time a factory that builds the launcher's form.
 */
#include "forms/program.h"
#include "launcher/frm_kaldu.h"

int main() {
  return forms::RunProgram(
      [](forms::Runtime& runtime) { return std::make_unique<frmKALDU>(runtime); });
}
