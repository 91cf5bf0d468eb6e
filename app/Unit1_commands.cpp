// TForm1: the picture commands.
#include "app/Unit1.h"

namespace lumivast {

// These commands arrive with the image routines they drive; until then their
// buttons do nothing.
void TForm1::TntButton1Click() {}
void TForm1::TntButton2Click() {}
void TForm1::SpeedButton1Click() {}
void TForm1::TntButton3Click() {}
void TForm1::TntButton4Click() {}

}  // namespace lumivast
