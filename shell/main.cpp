// Program entry of the vorlak client.
#include "foundation/resources_init.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    kqInitResources();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("vorlak"));
    window.resize(1024, 768);
    window.show();
    return app.exec();
}
