// TForm1: the picture commands and the batch run.
#include "app/Unit1.h"

namespace lumivast {

// These commands arrive with the image routines they drive; until then their
// buttons do nothing.
void TForm1::TntButton1Click() {}
void TForm1::TntButton2Click() {}
void TForm1::SpeedButton1Click() {}
void TForm1::TntButton3Click() {}
void TForm1::TntButton4Click() {}
void TForm1::TntButton5Click() {}
void TForm1::TntButton7Click() {}

void TForm1::TntButton8Click()
{
    Aborted = true;
}

void TForm1::LoadSettingsFile() {}
void TForm1::SaveSettingsFile() {}

}  // namespace lumivast
