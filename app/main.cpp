// lumivast: resize, frame, caption, rate, turn and save JPEG photos.
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "platform/heap.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    lumivast::KeepFreedMemoryForReuse();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lumivast"));
    QApplication::setApplicationDisplayName(QString());
    return lumivast::RunApplication(app);
}
